// Stage 2 of the duplicate search for one file, and the reader pool that runs it ahead of
// the search thread. The pool only computes verdicts; the search thread applies them in
// visit order (partial.h), so a result computed early is used exactly as a late one.
#include "duplicates/partial.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace varnolt::duplicates {

EntryKind entry_kind_of(const Error& e) {
  switch (e.kind) {
    case ErrorKind::kNotFound: return EntryKind::kNotFound;
    case ErrorKind::kAccessDenied: return EntryKind::kAccessDenied;
    case ErrorKind::kNotPermitted:
      return EntryKind::kSpecialFile;  // not_regular_refusal
    default: return EntryKind::kIo;
  }
}

Result<platform::ReadableFile> open_for_hashing(const std::string& path, uint64_t recorded_size) {
  // Only regular files report a size, so a file recorded with one was regular at the scan:
  // that record stands for the look before the open. An empty record may be a FIFO or a
  // device, which must never be opened: those are looked at first.
  return recorded_size > 0 ? platform::ReadableFile::open_seen_regular(path) : platform::ReadableFile::open(path);
}

namespace {

PartialVerdict only(PartialVerdict::Kind kind) {
  PartialVerdict v;
  v.kind = kind;
  return v;
}

PartialVerdict dropped(const std::string& path, EntryKind kind, std::string message, uint64_t bytes) {
  PartialVerdict v;
  v.kind = PartialVerdict::Kind::kDropped;
  v.bytes_read = bytes;
  v.error = {path, kind, std::move(message)};
  return v;
}

PartialVerdict dropped(const std::string& path, const Error& e, uint64_t bytes) {
  return dropped(path, entry_kind_of(e), platform::failure_sentence(e, path), bytes);
}

}  // namespace

std::optional<PartialVerdict> PartialHasher::begin(const std::string& path, uint64_t size, SeenInodes* seen,
                                                   Pending& p) {
  auto file = open_for_hashing(path, size);
  if (!file.ok()) return dropped(path, file.error(), 0);
  p.before = file->opened_meta();
  p.read = 0;
  p.prefix.clear();
  // Only an inode with several links can be met twice.
  if (p.before.link_count > 1) {
    if (!seen) return only(PartialVerdict::Kind::kDeferred);
    if (!seen->insert({p.before.device, p.before.inode}).second) return only(PartialVerdict::Kind::kSkipped);
  }
  if (p.before.size_bytes != size) return dropped(path, EntryKind::kIo, kSizeChanged, 0);
  p.file.emplace(std::move(file).value());
  return std::nullopt;
}

Result<size_t> PartialHasher::read(const platform::ReadableFile& file, uint64_t offset, char* buffer, size_t length) {
  bool missed = false;
  auto n = file.read_at(offset, buffer, length, &missed);
  cache_misses_ += missed;
  return n;
}

std::optional<PartialVerdict> PartialHasher::read_prefix(Pending& p, uint64_t size, const std::function<bool()>& stop) {
  if (stop && stop()) return only(PartialVerdict::Kind::kCancelled);
  size_t length = static_cast<size_t>(std::min<uint64_t>(size, kPrefixBytes));
  p.prefix.resize(length);
  auto n = read(*p.file, 0, p.prefix.data(), length);
  if (!n.ok()) return dropped(p.file->path(), n.error(), 0);
  p.read = *n;
  if (*n < length) return dropped(p.file->path(), EntryKind::kIo, kEndedEarly, p.read);
  return std::nullopt;
}

std::optional<PartialVerdict> PartialHasher::check_after(Pending& p) {
  // Size and modification time after reading must equal those before it.
  auto after = p.file->meta();
  if (!after.ok()) return dropped(p.file->path(), after.error(), p.read);
  if (after->size_bytes != p.before.size_bytes || after->modified_ns != p.before.modified_ns) {
    return dropped(p.file->path(), EntryKind::kIo, kChangedWhileHashing, p.read);
  }
  return std::nullopt;
}

PartialVerdict PartialHasher::set_aside(Pending& p) {
  if (auto v = check_after(p)) return *v;
  PartialVerdict v = only(PartialVerdict::Kind::kDistinct);
  v.bytes_read = p.read;
  return v;
}

PartialVerdict PartialHasher::finish(Pending& p, uint64_t size, const std::function<bool()>& stop) {
  const std::string& path = p.file->path();
  sha_.reset();
  // Hashes exactly `length` bytes at `offset` (the prefix, when read, stands for the
  // first bytes of the file); nullopt when that worked, else the verdict to answer.
  auto span = [&](uint64_t offset, size_t length) -> std::optional<PartialVerdict> {
    size_t have = 0;
    if (offset == 0 && !p.prefix.empty()) {
      have = std::min(length, p.prefix.size());
      std::memcpy(buf_.get(), p.prefix.data(), have);
    }
    if (have < length) {
      if (stop && stop()) return only(PartialVerdict::Kind::kCancelled);
      auto n = read(*p.file, offset + have, buf_.get() + have, length - have);
      if (!n.ok()) return dropped(path, n.error(), p.read);
      p.read += *n;
      if (*n < length - have) return dropped(path, EntryKind::kIo, kEndedEarly, p.read);
    }
    sha_.update(buf_.get(), length);
    return std::nullopt;
  };
  if (size >= kPartialThreshold) {
    if (auto v = span(0, kPartialChunkBytes)) return *v;
    if (auto v = span(size - kPartialChunkBytes, kPartialChunkBytes)) return *v;
  } else {
    for (uint64_t offset = 0; offset < size; offset += kPartialChunkBytes) {
      if (auto v = span(offset, static_cast<size_t>(std::min<uint64_t>(kPartialChunkBytes, size - offset)))) return *v;
    }
  }
  if (auto v = check_after(p)) return *v;
  PartialVerdict v;
  v.digest = sha_.finish();
  v.bytes_read = p.read;
  return v;
}

PartialVerdict PartialHasher::hash(const std::string& path, uint64_t size, const std::function<bool()>& stop,
                                   SeenInodes* seen) {
  Pending p;
  if (auto v = begin(path, size, seen, p)) return *v;
  return finish(p, size, stop);
}

size_t PartialReaders::thread_count(uint64_t files) {
  // With a cold disk the number of requests in flight decides (measured on a two-core
  // machine: 16 readers beat 8, 8 beat 4 clearly); with a warm cache reads are system-call
  // and hashing work, where more readers than cores cost a little switching. Capped so a
  // huge search does not flood a slow disk.
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  size_t n = std::clamp<size_t>(4 * cores, 8, 16);
  return static_cast<size_t>(std::min<uint64_t>(n, files));
}

size_t PartialReaders::first_active_count(size_t threads) {
  // Warm, stage 2 is system calls and hashing: one reader per core keeps them busy (on a
  // two-core machine 16 readers cost about a third more CPU time than 2 to 4, same wall).
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<size_t>(cores, 1, std::max<size_t>(threads, 1));
}

PartialReaders::PartialReaders(const scanner::ScanIndex& index, const SizeGroups& groups, size_t threads,
                               size_t first_active, size_t window)
    : index_(index), groups_(groups), threads_(threads), active_(first_active), slots_(std::max<size_t>(window, 1)) {
  readers_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) readers_.emplace_back([this, i] { read_loop(i); });
}

PartialReaders::~PartialReaders() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  park_cv_.notify_all();
  readers_.clear();  // joins
}

namespace {

// Whether a size group is told apart by its first 4 KiB before hashing: only when that is
// less than the file (else it is the whole partial hash) and the group is small enough to
// hold its members open.
bool prefiltered(uint64_t size, size_t members) {
  return size > kPrefixBytes && members <= kPrefilterMaxMembers;
}

}  // namespace

size_t PartialReaders::next_claim_size() const {
  const auto& [size, files] = groups_[group_];
  return member_ == 0 && prefiltered(size, files.size()) ? files.size() : 1;
}

void PartialReaders::read_group(PartialHasher& hasher, std::vector<PartialHasher::Pending>& pending,
                                uint64_t size, std::vector<Result>& out, size_t first, size_t count,
                                const std::function<bool()>& stop) {
  if (pending.size() < count) pending.resize(count);
  std::vector<std::optional<PartialVerdict>> verdict(count);
  bool deferred = false;
  for (size_t i = 0; i < count; ++i) {
    // Opens on a cold disk take a while too: a stop must not wait for a whole group.
    if (stop && stop()) {
      verdict[i] = only(PartialVerdict::Kind::kCancelled);
      continue;
    }
    verdict[i] = hasher.begin(out[first + i].path, size, nullptr, pending[i]);
    if (verdict[i] && verdict[i]->kind == PartialVerdict::Kind::kDeferred) deferred = true;
  }
  // A member with several links is judged by the search thread, so its content stays
  // unknown here: then nobody is set aside.
  if (!deferred) {
    for (size_t i = 0; i < count; ++i) {
      if (!verdict[i]) verdict[i] = hasher.read_prefix(pending[i], size, stop);
    }
    for (size_t i = 0; i < count; ++i) {
      if (verdict[i]) continue;
      bool shared = false;
      for (size_t j = 0; j < count && !shared; ++j) {
        shared = j != i && !verdict[j] && pending[j].prefix == pending[i].prefix;
      }
      if (!shared) verdict[i] = hasher.set_aside(pending[i]);
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (!verdict[i]) verdict[i] = hasher.finish(pending[i], size, stop);
    out[first + i].verdict = std::move(*verdict[i]);
    pending[i].file.reset();
  }
}

void PartialReaders::read_loop(size_t id) {
  PartialHasher hasher;
  const std::function<bool()> stop = [this] { return stop_.load(std::memory_order_relaxed); };
  struct Unit {
    uint64_t size;
    size_t first, count;  // positions in `done`; count > 1: a pre-filtered group
  };
  std::vector<PartialHasher::Pending> pending;
  std::vector<Unit> units;
  std::vector<Result> done;
  std::vector<uint32_t> claimed_files;  // scan indexes of `done`, paths built after the lock
  std::unique_lock lock(mu_);
  park_cv_.wait(lock, [&] { return stop_ || id < active_; });
  for (;;) {
    // A batch of consecutive positions per claim keeps lock hand-overs and wake-ups (each
    // a system call) well below one per file. A pre-filtered group is claimed whole.
    ++idle_;
    work_cv_.wait(lock, [&] {
      return stop_ || group_ >= groups_.size() || claimed_ + next_claim_size() <= consumed_ + slots_.size();
    });
    --idle_;
    if (stop_ || group_ >= groups_.size()) return;
    uint64_t first = claimed_;
    units.clear();
    claimed_files.clear();
    while (claimed_files.size() < kBatch && group_ < groups_.size()) {
      size_t need = next_claim_size();
      if (claimed_ + claimed_files.size() + need > consumed_ + slots_.size()) break;
      const auto& [size, files] = groups_[group_];
      units.push_back({size, claimed_files.size(), need});
      claimed_files.insert(claimed_files.end(), files.begin() + member_, files.begin() + member_ + need);
      member_ += need;
      if (member_ == files.size()) {
        member_ = 0;
        ++group_;
      }
    }
    claimed_ += claimed_files.size();
    lock.unlock();
    // Until read, a position answers "cancelled": what a stop leaves unread is never taken
    // for a result.
    done.clear();
    for (uint32_t f : claimed_files) done.push_back({index_.file_path(f), only(PartialVerdict::Kind::kCancelled)});
    // Files of this batch read so far, reads of them that waited for the disk, and those
    // since this reader last let another one join.
    size_t files = 0, misses = 0, unanswered = 0;
    for (const Unit& u : units) {
      if (stop()) break;  // the rest is never consumed
      if (u.count > 1) {
        read_group(hasher, pending, u.size, done, u.first, u.count, stop);
      } else {
        done[u.first].verdict = hasher.hash(done[u.first].path, u.size, stop, nullptr);
      }
      files += u.count;
      size_t missed = hasher.take_cache_misses();
      misses += missed;
      unanswered += missed;
      // Disk reads for a quarter of the files is a cold tree, not a few evicted pages.
      if (unanswered > 0 && misses >= kMissesBeforeJoin && misses * 4 >= files) {
        unanswered = 0;
        let_one_more_read();
      }
    }
    lock.lock();
    for (size_t i = 0; i < done.size(); ++i) {
      Slot& slot = slots_[(first + i) % slots_.size()];
      slot.result = std::move(done[i]);
      slot.ready = true;
    }
    if (consumer_waiting_ && consumed_ >= first && consumed_ < first + done.size()) ready_cv_.notify_one();
  }
}

void PartialReaders::let_one_more_read() {
  std::lock_guard lock(mu_);
  if (active_ >= threads_) return;
  ++active_;
  park_cv_.notify_all();
}

std::optional<PartialReaders::Result> PartialReaders::next(const std::function<bool()>& cancelled) {
  std::unique_lock lock(mu_);
  Slot& slot = slots_[consumed_ % slots_.size()];
  while (!slot.ready) {
    consumer_waiting_ = true;
    auto status = ready_cv_.wait_for(lock, std::chrono::milliseconds(5));
    consumer_waiting_ = false;
    if (status == std::cv_status::timeout && cancelled) {
      lock.unlock();
      bool stop = cancelled();
      lock.lock();
      if (stop) {
        stop_ = true;
        work_cv_.notify_all();
        return std::nullopt;
      }
    }
  }
  Result r = std::move(slot.result);
  slot.ready = false;
  ++consumed_;
  // Wake idle readers only once a whole batch fits again.
  bool wake = idle_ > 0 && claimed_ + kBatch <= consumed_ + slots_.size();
  lock.unlock();
  if (wake) work_cv_.notify_all();
  return r;
}

}  // namespace varnolt::duplicates
