// The walker's shared state and worker loop.
// Invariants:
//  1. a folder is pushed on the stack only after its record is in the RawScan, so every
//     work item carries a valid folder index;
//  2. entries_scanned never exceeds the entry limit (compare-and-swap), and exactly one
//     worker records the "limit-exceeded" error. A worker reserves the entries already
//     read into its listing buffer in one step, so every reserved entry is processed
//     (slots left over by a cancelled listing are given back);
//  3. `done` is set when the stack is empty and nothing is in progress, or when the limit
//     was reached; after that nothing is pushed and every worker leaves;
//  4. a directory is listed through one descriptor; every entry's metadata is read
//     relative to it, so a rename of an ancestor during the listing cannot redirect us;
//  5. the memory guard runs where entries are reserved, before any of them is read: it
//     adds what the walk already holds (records, names, errors, the hard-link table, the
//     stack and every worker's listing buffers), what the rest of the scan will need for
//     those entries, and a bound for the entries about to be read. Workers add their
//     entries' share locally and publish it at each reservation, so the check costs a few
//     atomic operations per listing buffer and never a system call.
#include "scanner/walker.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/text.h"
#include "core/units.h"
#include "platform/fs.h"
#include "scanner/snapshot.h"

namespace varnolt::scanner {
namespace {

using platform::EntryStat;
using platform::EntryType;

struct WorkItem {
  std::string path;
  uint32_t folder = 0;
  uint32_t depth = 0;
  uint64_t device = 0;
  // The parent folder, kept open for its children: a child is then opened by its name
  // alone instead of a walk over every component of its path. Null when too many folders
  // are held open already; the child is then opened by its full path.
  std::shared_ptr<const platform::Fd> parent;
  uint32_t name_offset = 0;  // where the child's own name starts in `path`
};

// Folders held open for their children at most. A walk down a very deep or very wide
// tree stays far below the descriptor limit (1024 by default).
constexpr uint32_t kMaxHeldFolders = 256;

// --- the memory guard's plan ------------------------------------------------------------
// The tree answer the page asks for after the scan: about 600 bytes of JSON per node plus
// its node record, for at most kNodeBudget nodes.
constexpr uint64_t kAnswerBytesPerNode = 700;
// A name longer than this is not expected from any file system (255 bytes on Linux, 255
// UTF-16 units on Windows); the bound for entries about to be read.
constexpr uint64_t kNameBytesBound = 1024;
// A hard-link identity in its hash set: the node, the allocator's header and its bucket.
constexpr uint64_t kLinkEntryBytes = 72;
// An error record beyond its texts.
constexpr uint64_t kErrorBytes = sizeof(ScanError) + 32;
// The name arena stops taking names this far below its 32-bit limit.
constexpr uint64_t kNameArenaMargin = uint64_t{64} << 20;

struct FileIdentity {
  uint64_t device;
  uint64_t inode;
  bool operator==(const FileIdentity&) const = default;
};
struct FileIdentityHash {
  size_t operator()(const FileIdentity& f) const { return std::hash<uint64_t>()(f.inode * 0x9E3779B97F4A7C15ULL ^ f.device); }
};

ScanErrorKind kind_of(int err) {
  if (platform::is_not_found_error(err)) return ScanErrorKind::kNotFound;
  if (platform::is_access_error(err)) return ScanErrorKind::kAccessDenied;
  if (platform::is_name_too_long_error(err)) return ScanErrorKind::kLongPath;
  return ScanErrorKind::kIo;
}

FolderRecord folder_meta(const EntryStat& st) {
  FolderRecord r;
  r.modified_at_ms = st.modified_at_ms.value_or(kNoTime);
  r.created_at_ms = st.created_at_ms.value_or(kNoTime);
  r.inode = st.inode;
  return r;
}

// One listed entry waiting to be added under the results lock.
struct Pending {
  bool is_folder = false;
  bool enter = false;  // a folder to list later (not a mount point)
  size_t name_offset = 0;  // a listing's names may pass 4 GiB in a huge folder
  uint32_t name_length = 0;
  uint64_t device = 0;
  FolderRecord folder;
  FileRecord file;
};

// The first 8 bytes of a name as a big-endian integer, zero-padded: keys order like the
// names' byte order, and equal keys mean equal first 8 bytes (names hold no NUL byte).
uint64_t name_prefix_key(std::string_view name) {
  uint64_t key = 0;
  const size_t n = std::min<size_t>(name.size(), 8);
  for (size_t i = 0; i < 8; ++i) key = (key << 8) | (i < n ? static_cast<unsigned char>(name[i]) : 0u);
  return key;
}

// What the rest of the scan needs for the walk's entries beyond their records and names:
// build() runs first and frees its transients; the index arrays it keeps and the snapshot's
// encoding are needed together afterwards.
struct AfterWalk {
  uint64_t build = 0;
  uint64_t kept = 0;
  uint64_t peak() const { return std::max(build, kept); }
};

class Walk {
 public:
  Walk(const WalkOptions& o, ScanCounters& c) : opt_(o), c_(c), entry_limit_(effective_entry_limit(o.entry_limit)) {}

  WalkResult run(const std::string& root);

 private:
  // What one worker reuses from listing to listing, so a walk does not allocate (and
  // fault in) fresh buffers for each of its folders.
  struct Buffers {
    platform::DirectoryReader reader;
    std::string names;
    std::vector<Pending> batch;
    std::vector<std::pair<uint64_t, uint32_t>> order;  // (name prefix key, batch position)
    std::vector<WorkItem> children;
    // The memory guard's share of this worker: buffer bytes and listed names last published,
    // and what its entries added since (records and names, and what follows the walk).
    uint64_t published_buffers = 0;
    uint64_t published_names = 0;
    uint64_t grown = 0;
    AfterWalk grown_after;
    uint64_t buffer_bytes() const {
      return names.capacity() + batch.capacity() * sizeof(Pending) + order.capacity() * sizeof(order[0]) +
             children.capacity() * sizeof(WorkItem);
    }
  };
  void worker();
  void list(const WorkItem& item, Buffers& buffers);
  void finish_item();
  void record(std::string path, ScanErrorKind kind, std::string message) {
    c_.errors.fetch_add(1, std::memory_order_relaxed);
    held_.fetch_add(kErrorBytes + path.size() + message.size(), std::memory_order_relaxed);
    std::lock_guard<std::mutex> l(results_mu_);
    errors_.push_back({std::move(path), kind, std::move(message)});
  }
  void record_errno(const std::string& path, int err) { record(path, kind_of(err), platform::error_message(err)); }
  // Reserves between 1 and `want` entries; 0 when the entry limit or the memory guard
  // stops the walk (the first to stop records why).
  uint64_t take_entry_slots(const std::string& dir, uint64_t want, Buffers& buffers);
  // Publishes this worker's share of the memory plan.
  void publish(Buffers& buffers, size_t listed_names);
  // Why the guard stops the walk before `want` more entries are read, or nothing.
  enum class Stop : uint8_t { kNone, kEntryLimit, kMemory, kNames };
  Stop memory_stop(uint64_t want) const;
  // The first stop records its error; a guard's sentence names the entries counted in the
  // end (entries already reserved are still read), so run() writes it after the join.
  void stop(const std::string& dir, Stop why);
  void stop_all();
  static uint64_t item_bytes(const WorkItem& w) { return sizeof(WorkItem) + w.path.capacity(); }

  const WalkOptions& opt_;
  ScanCounters& c_;
  const uint64_t entry_limit_;

  // The memory guard. `allowance_` is what the walk and the rest of the scan may take
  // (UINT64_MAX: no budget known); the sums below are published by the workers.
  uint64_t room_ = UINT64_MAX;
  uint64_t allowance_ = UINT64_MAX;
  std::atomic<uint64_t> held_{0};          // records, names, errors, hard-link identities
  std::atomic<uint64_t> transient_{0};     // listing buffers and the work stack
  std::atomic<uint64_t> after_build_{0};   // AfterWalk::build of every published entry
  std::atomic<uint64_t> after_kept_{0};    // AfterWalk::kept of every published entry
  std::atomic<uint64_t> arena_bytes_{0};   // the name arena's size after the last batch
  std::atomic<uint64_t> listed_names_{0};  // names read into listing buffers, not yet added
  Stop stopped_ = Stop::kNone;           // set once, by the worker that stops the walk
  size_t stop_error_ = 0;                // its error's place in errors_

  std::mutex stack_mu_;
  std::condition_variable stack_cv_;
  std::vector<WorkItem> stack_;
  size_t in_progress_ = 0;
  bool done_ = false;

  std::mutex links_mu_;
  std::unordered_set<FileIdentity, FileIdentityHash> links_;

  std::mutex results_mu_;
  RawScan raw_;
  std::vector<ScanError> errors_;
  std::atomic<uint32_t> panics_{0};
  std::atomic<uint32_t> held_folders_{0};
};

void Walk::publish(Buffers& b, size_t listed_names) {
  const uint64_t buffers = b.buffer_bytes();
  // Differences are added modulo 2^64, so shrinking shares subtract.
  if (buffers != b.published_buffers) transient_.fetch_add(buffers - b.published_buffers, std::memory_order_relaxed);
  if (listed_names != b.published_names) {
    listed_names_.fetch_add(listed_names - b.published_names, std::memory_order_relaxed);
  }
  b.published_buffers = buffers;
  b.published_names = listed_names;
  if (b.grown) held_.fetch_add(b.grown, std::memory_order_relaxed);
  if (b.grown_after.build) after_build_.fetch_add(b.grown_after.build, std::memory_order_relaxed);
  if (b.grown_after.kept) after_kept_.fetch_add(b.grown_after.kept, std::memory_order_relaxed);
  b.grown = 0;
  b.grown_after = {};
}

// One entry about to be read at most: its record and name, its listing buffers' share and
// what follows the walk.
uint64_t entry_bound(bool plans_snapshot) {
  const uint64_t snapshot = plans_snapshot ? snapshot_encode_bytes(1, 0, kNameBytesBound) : 0;
  return std::max(sizeof(FileRecord), sizeof(FolderRecord)) + 2 * kNameBytesBound + sizeof(Pending) +
         sizeof(std::pair<uint64_t, uint32_t>) + sizeof(WorkItem) + kLinkEntryBytes +
         std::max(ScanIndex::kBuildBytesPerFolder, ScanIndex::kIndexBytesPerFolder + snapshot);
}

Walk::Stop Walk::memory_stop(uint64_t want) const {
  const uint64_t names = arena_bytes_.load(std::memory_order_relaxed) +
                         listed_names_.load(std::memory_order_relaxed) + want * kNameBytesBound;
  if (names > kMaxNameArenaBytes - kNameArenaMargin) return Stop::kNames;
  if (allowance_ == UINT64_MAX) return Stop::kNone;
  const AfterWalk after{after_build_.load(std::memory_order_relaxed), after_kept_.load(std::memory_order_relaxed)};
  const uint64_t entries = c_.entries_scanned.load(std::memory_order_relaxed);
  const uint64_t answers = std::min(entries + want, kNodeBudget) * kAnswerBytesPerNode;
  uint64_t need = held_.load(std::memory_order_relaxed);
  need = sat_add(need, transient_.load(std::memory_order_relaxed));
  need = sat_add(need, after.peak());
  need = sat_add(need, answers);
  need = sat_add(need, want * entry_bound(opt_.plans_snapshot));
  return need > allowance_ ? Stop::kMemory : Stop::kNone;
}

void Walk::stop(const std::string& dir, Stop why) {
  if (!c_.limit_reached.exchange(true)) {
    std::string message = why == Stop::kEntryLimit
                              ? "Stopped after at most " + std::to_string(entry_limit_) + " entries."
                              : std::string();  // written by run() with the final count
    c_.errors.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> l(results_mu_);
    errors_.push_back({dir, ScanErrorKind::kLimitExceeded, std::move(message)});
    stopped_ = why;
    stop_error_ = errors_.size() - 1;
  }
  stop_all();
}

uint64_t Walk::take_entry_slots(const std::string& dir, uint64_t want, Buffers& buffers) {
  publish(buffers, buffers.names.size());
  uint64_t v = c_.entries_scanned.load(std::memory_order_relaxed);
  while (true) {
    if (c_.limit_reached.load(std::memory_order_relaxed)) {
      stop_all();
      return 0;
    }
    if (v >= entry_limit_) {
      stop(dir, Stop::kEntryLimit);
      return 0;
    }
    const uint64_t n = std::min(want, entry_limit_ - v);
    if (const Stop why = memory_stop(n); why != Stop::kNone) {
      stop(dir, why);
      return 0;
    }
    if (c_.entries_scanned.compare_exchange_weak(v, v + n, std::memory_order_relaxed)) return n;
  }
}

void Walk::stop_all() {
  std::lock_guard<std::mutex> l(stack_mu_);
  done_ = true;
  uint64_t dropped = 0;
  for (const WorkItem& w : stack_) dropped += item_bytes(w);
  transient_.fetch_sub(dropped, std::memory_order_relaxed);
  stack_.clear();
  stack_cv_.notify_all();
}

void Walk::finish_item() {
  std::lock_guard<std::mutex> l(stack_mu_);
  if (in_progress_ > 0) --in_progress_;
  if (in_progress_ == 0 && stack_.empty()) {
    done_ = true;
    stack_cv_.notify_all();
  }
}

void Walk::worker() {
  Buffers buffers;
  while (true) {
    WorkItem item;
    {
      std::unique_lock<std::mutex> l(stack_mu_);
      stack_cv_.wait(l, [&] { return !stack_.empty() || done_; });
      if (stack_.empty()) return;
      item = std::move(stack_.back());
      stack_.pop_back();
      transient_.fetch_sub(item_bytes(item), std::memory_order_relaxed);
      ++in_progress_;
    }
    try {
      list(item, buffers);
    } catch (...) {
      // A worker that fails mid-item must still release its item, or the others wait forever.
      panics_.fetch_add(1);
      finish_item();
      return;
    }
    finish_item();
  }
}

void Walk::list(const WorkItem& item, Buffers& buffers) {
  if (c_.cancelled.load(std::memory_order_relaxed) || c_.limit_reached.load(std::memory_order_relaxed)) return;
  if (opt_.max_depth != 0 && item.depth >= opt_.max_depth) return;
  c_.set_current_path(item.path);

  platform::Fd dir;
  const int open_err = item.parent ? platform::open_directory_at(*item.parent, item.path.c_str() + item.name_offset, dir)
                                   : platform::open_directory(item.path, dir);
  if (int err = open_err; err != 0) {
    if (platform::is_link_refusal_error(err)) {
      record(item.path, ScanErrorKind::kAccessDenied, "Refusing to follow link or reparse point: " + item.path);
    } else {
      record_errno(item.path, err);
    }
    std::lock_guard<std::mutex> l(results_mu_);
    raw_.set_access_denied(item.folder);
    return;
  }

  std::string& names = buffers.names;
  std::vector<Pending>& batch = buffers.batch;
  names.clear();
  batch.clear();
  platform::DirectoryReader& reader = buffers.reader;
  reader.reset(dir);
  const char* name = nullptr;
  size_t len = 0;
  bool end = false;
  uint64_t files = 0, folders = 0, bytes = 0;
  uint64_t slots = 0;  // reserved entries not yet used
  // Shared state is read once per block of reserved entries (one listing buffer, a few
  // milliseconds of work), not per entry: right after a system call every extra memory
  // touch is costly.
  // The cancel flag is the exception: it is read before every entry, since on a cold or
  // network disk one listing buffer is thousands of slow metadata reads. It sits on a cache
  // line of its own that only a cancel writes, so the read stays local.
  const bool include_hidden = opt_.include_hidden;
  const bool plans_snapshot = opt_.plans_snapshot;
  const std::function<void()>* after_stat = opt_.after_entry_stat ? &opt_.after_entry_stat : nullptr;
  while (true) {
    if (int err = reader.next(name, len, end); err != 0) {
      record_errno(item.path, err);
      break;
    }
    if (end) break;
    if (c_.cancelled.load(std::memory_order_relaxed)) break;
    if (slots == 0 && (slots = take_entry_slots(item.path, 1 + reader.pending(), buffers)) == 0) break;
    --slots;
    EntryStat st;
    const int stat_err = platform::stat_at(dir, name, st);
    if (after_stat) (*after_stat)();
    if (stat_err != 0) {
      record_errno(join_path(item.path, std::string_view(name, len)), stat_err);
      continue;
    }
    if (!include_hidden && name[0] == '.') continue;

    Pending p;
    p.name_offset = names.size();
    p.name_length = static_cast<uint32_t>(len);
    if (st.type == EntryType::kDirectory) {
      ++folders;
      buffers.grown += sizeof(FolderRecord) + len;
      buffers.grown_after.build += ScanIndex::kBuildBytesPerFolder;
      buffers.grown_after.kept +=
          ScanIndex::kIndexBytesPerFolder + (plans_snapshot ? snapshot_encode_bytes(1, 0, len) : 0);
      p.is_folder = true;
      p.folder = folder_meta(st);
      p.device = st.device;
      if (st.mount_root || st.device != item.device) {
        p.folder.flags |= record_flags::kJunction;  // another file system: recorded, never entered
      } else {
        p.enter = true;
      }
    } else {
      if (st.type == EntryType::kRegular && st.link_count > 1) {
        std::lock_guard<std::mutex> l(links_mu_);
        if (!links_.insert({st.device, st.inode}).second) continue;  // a hard link already counted
        buffers.grown += kLinkEntryBytes;
      }
      buffers.grown += sizeof(FileRecord) + len;
      buffers.grown_after.build += ScanIndex::kBuildBytesPerFile;
      buffers.grown_after.kept +=
          ScanIndex::kIndexBytesPerFile + (plans_snapshot ? snapshot_encode_bytes(0, 1, len) : 0);
      FileRecord& f = p.file;
      f.size_bytes = st.type == EntryType::kSymlink ? 0 : st.size_bytes;
      f.disk_size_bytes = st.allocated_bytes;
      f.flags = record_flags::kDiskKnown;
      if (st.type == EntryType::kSymlink) f.flags |= record_flags::kSymlink;
      if (st.type == EntryType::kOther) f.flags |= record_flags::kOther;
      f.inode = st.inode;
      f.modified_at_ms = st.modified_at_ms.value_or(kNoTime);
      f.created_at_ms = st.created_at_ms.value_or(kNoTime);
      ++files;
      bytes = sat_add(bytes, f.size_bytes);
    }
    names.append(name, len);
    batch.push_back(p);
  }
  if (slots) c_.entries_scanned.fetch_sub(slots, std::memory_order_relaxed);
  c_.files_scanned.fetch_add(files, std::memory_order_relaxed);
  c_.folders_scanned.fetch_add(folders, std::memory_order_relaxed);
  c_.bytes_analyzed.fetch_add(bytes, std::memory_order_relaxed);

  // The listing goes in by name (names in one folder are unique), sorted here on the
  // walker threads: build() then finds every child list already in order.
  // Sorted on the names' first 8 bytes as one integer; only equal prefixes compare the rest.
  auto name_of = [&](const Pending& p) { return std::string_view(names.data() + p.name_offset, p.name_length); };
  auto& order = buffers.order;
  order.resize(batch.size());
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = {name_prefix_key(name_of(batch[k])), k};
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return name_of(batch[a.second]) < name_of(batch[b.second]);
  });
  std::vector<WorkItem>& children = buffers.children;
  children.clear();
  {
    std::lock_guard<std::mutex> l(results_mu_);
    for (const auto& [key, k] : order) {
      const Pending& p = batch[k];
      const std::string_view nm = name_of(p);
      if (p.is_folder) {
        uint32_t idx = raw_.add_folder(item.folder, nm, p.folder);
        if (p.enter) {
          std::string path = join_path(item.path, nm);
          const auto name_offset = static_cast<uint32_t>(path.size() - nm.size());
          children.push_back({std::move(path), idx, item.depth + 1, p.device, nullptr, name_offset});
        }
      } else {
        raw_.add_file(item.folder, nm, p.file);
      }
    }
    arena_bytes_.store(raw_.name_arena_bytes(), std::memory_order_relaxed);
  }
  publish(buffers, 0);  // the listed names are in the arena now
  if (children.empty()) return;
  // Hand this folder's descriptor to its children; it closes with the last of them.
  if (held_folders_.fetch_add(1, std::memory_order_relaxed) < kMaxHeldFolders) {
    std::shared_ptr<const platform::Fd> held(new platform::Fd(std::move(dir)), [this](const platform::Fd* fd) {
      delete fd;
      held_folders_.fetch_sub(1, std::memory_order_relaxed);
    });
    for (WorkItem& w : children) w.parent = held;
  } else {
    held_folders_.fetch_sub(1, std::memory_order_relaxed);
  }
  std::lock_guard<std::mutex> l(stack_mu_);
  if (done_) return;
  uint64_t pushed = 0;
  for (WorkItem& w : children) {
    pushed += item_bytes(w);
    stack_.push_back(std::move(w));
  }
  transient_.fetch_add(pushed, std::memory_order_relaxed);
  if (children.size() == 1) {
    stack_cv_.notify_one();
  } else {
    stack_cv_.notify_all();
  }
}

WalkResult Walk::run(const std::string& root) {
  WalkResult result;
  auto fail = [&](ScanErrorKind kind, std::string message) {
    c_.errors.fetch_add(1, std::memory_order_relaxed);
    result.errors.push_back({root, kind, std::move(message)});
    result.raw = RawScan(root);
    return std::move(result);
  };
  std::string offending;
  if (int err = check_components(root, offending); err != 0) {
    if (platform::is_link_refusal_error(err)) {
      return fail(ScanErrorKind::kAccessDenied, "Refusing to follow link or reparse point: " + offending);
    }
    return fail(kind_of(err), platform::error_message(err));
  }
  EntryStat st;
  if (int err = platform::stat_path(root, st); err != 0) return fail(kind_of(err), platform::error_message(err));
  if (st.type == EntryType::kSymlink) {
    return fail(ScanErrorKind::kOther, "The scan root is a symbolic link or reparse point. Varnolt will not follow it.");
  }
  if (st.type != EntryType::kDirectory) return fail(ScanErrorKind::kNotFound, "The scan root is not a directory.");

  c_.entries_scanned.fetch_add(1, std::memory_order_relaxed);
  raw_ = RawScan(root);
  raw_.set_device(st.device);
  raw_.add_root(folder_meta(st));
  c_.set_phase(ScanPhase::kWalking);
  stack_.push_back(WorkItem{root, 0, 0, st.device, nullptr, 0});
  transient_.store(item_bytes(stack_.back()), std::memory_order_relaxed);

  unsigned n = opt_.threads;
  if (n == 0) {
    unsigned cpus = platform::processor_count();
    n = cpus == 0 ? 4 : std::clamp(cpus, 2u, 16u);
  }
  const platform::MemoryBudget budget = opt_.memory ? *opt_.memory : platform::memory_budget();
  if (budget.room_bytes != UINT64_MAX) {
    room_ = budget.room_bytes;
    allowance_ = sat_sub(room_, sat_add(kMemoryReserveBytes, (uint64_t{n} + 1) * budget.per_thread_bytes));
  }
  {
    std::vector<std::jthread> workers;
    try {
      for (unsigned i = 0; i < n; ++i) workers.emplace_back([this] { worker(); });
    } catch (const std::system_error&) {
      // No room for another thread (an address-space limit): the walk goes on with the
      // workers it has, or on this thread when there are none.
      if (workers.empty()) worker();
    }
  }  // joined here
  stop_all();
  for (uint32_t i = 0; i < panics_.load(); ++i) {
    c_.errors.fetch_add(1, std::memory_order_relaxed);
    errors_.push_back({root, ScanErrorKind::kWorkerPanic, "A scanner worker terminated unexpectedly."});
  }
  const uint64_t entries = c_.entries_scanned.load();
  if (stopped_ == Stop::kMemory) errors_[stop_error_].message = memory_stop_message(entries, room_);
  if (stopped_ == Stop::kNames) errors_[stop_error_].message = name_storage_stop_message(entries);
  result.raw = std::move(raw_);
  result.errors = std::move(errors_);
  result.truncated = c_.limit_reached.load();
  for (const ScanError& e : result.errors) {
    if (e.kind == ScanErrorKind::kLimitExceeded) result.truncated = true;
  }
  return result;
}

}  // namespace

uint64_t effective_entry_limit(uint64_t max_entries) {
  return (max_entries == 0 || max_entries > kMaxWalkEntries) ? kMaxWalkEntries : max_entries;
}

namespace {
std::string stopped_after(uint64_t entries) {
  return "Varnolt stopped after " + std::to_string(entries) + (entries == 1 ? " entry" : " entries");
}
}  // namespace

std::string memory_stop_message(uint64_t entries, uint64_t room_bytes) {
  return stopped_after(entries) + " because the scan would need more memory than this machine has available (" +
         size_text(room_bytes) + "). Scan a smaller folder or close other programs.";
}

std::string name_storage_stop_message(uint64_t entries) {
  return stopped_after(entries) + " because their names fill the " + size_text(kMaxNameArenaBytes) +
         " one scan can hold. Scan a smaller folder.";
}

int check_components(const std::string& path, std::string& offending) {
  return platform::find_link_on_path(path, offending);
}

WalkResult walk(const std::string& root, const WalkOptions& options, ScanCounters& counters) {
  Walk w(options, counters);
  return w.run(root);
}

}  // namespace varnolt::scanner
