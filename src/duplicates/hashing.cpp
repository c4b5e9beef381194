// The duplicate search: stages ordered by I/O cost sharing one hashing engine.
//   1. size groups from the scan index (no I/O),
//   2. SHA-256 of the first and last 64 KiB (at most 128 KiB read per file),
//   3. SHA-256 of the whole content, only inside subgroups that agree on both ends,
//   4. byte-for-byte comparison of every copy with the group's reference,
//   5. a final metadata re-check of every reported copy.
// Stages 2-4 run depth-first per size group, largest potential gain first, so a cancelled
// search still reports the groups that were completed before the cancel.
// Invariants:
//  1. Stage 2 runs ahead on a small pool of reader threads (partial.h); every effect of a
//     file on the report (counters, error entries, the hard-link rule, progress) is applied
//     on the calling thread in visit order, so the report is the one a strictly sequential
//     search would give. Stages 3 to 5 read one file at a time on the calling thread,
//     through buffers reused for the whole search: two of 1 MiB, one for stage 3 and both
//     for stage 4 (the stages never overlap, so stage 3 borrows stage 4's first buffer).
//  2. `cancelled` is called on the calling thread only: before every file and every read
//     of stages 3 and 4, and before every file and every few milliseconds of waiting in
//     stage 2 (the readers check a flag set from it before every read); once it answers
//     true no further file is opened and no error entry is recorded for the interrupted read.
//  3. A file is dropped with an error entry only for a reason other than different content;
//     one failing file never stops the others.
//  4. Two hard links to one inode are hashed once: the first one met in index order stays.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/units.h"
#include "duplicates/compare.h"
#include "duplicates/partial.h"
#include "duplicates/sha256.h"
#include "platform/file_read.h"

namespace varnolt::duplicates {

namespace {

constexpr size_t kFullChunkBytes = kCompareChunkBytes;
constexpr uint32_t kCancelCheckEvery = 1024;
// How many files the stage-2 readers may work ahead of the search thread: enough that they
// keep reading while the search thread runs stages 3 and 4 of a group (about 150 bytes of
// results each).
constexpr size_t kReadAhead = 4096;

constexpr const char* kContentMismatch =
    "The file matched SHA-256 but failed byte-for-byte verification and was omitted.";
constexpr const char* kChangedAfterHashing = "The file changed after hashing and was omitted from the report.";

struct Member {
  uint32_t file = 0;  // index in the scan
  std::string path;
};

struct DigestHash {
  size_t operator()(const Digest& d) const {
    size_t h;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
  }
};

// Subgroups keyed by digest, in the order their first member was met.
class DigestGroups {
 public:
  void add(const Digest& d, Member m) {
    auto [it, inserted] = slot_.try_emplace(d, groups_.size());
    if (inserted) groups_.push_back({d, {}});
    groups_[it->second].second.push_back(std::move(m));
  }
  std::vector<std::pair<Digest, std::vector<Member>>>& groups() { return groups_; }

 private:
  std::unordered_map<Digest, size_t, DigestHash> slot_;
  std::vector<std::pair<Digest, std::vector<Member>>> groups_;
};

size_t component_count(std::string_view path) {
  size_t n = 0;
  bool in_name = false;
  for (char c : path) {
    bool sep = c == '/' || c == '\\';
    if (!sep && !in_name) ++n;
    in_name = !sep;
  }
  return n;
}

// Suggested original first: oldest modification time (unknown last), then the shallowest
// path, then path bytes.
void order_copies(std::vector<DuplicateCopy>& copies) {
  std::stable_sort(copies.begin(), copies.end(), [](const DuplicateCopy& a, const DuplicateCopy& b) {
    if (a.modified_at_ms.has_value() != b.modified_at_ms.has_value()) return a.modified_at_ms.has_value();
    if (a.modified_at_ms && *a.modified_at_ms != *b.modified_at_ms) return *a.modified_at_ms < *b.modified_at_ms;
    size_t ca = component_count(a.path), cb = component_count(b.path);
    if (ca != cb) return ca < cb;
    return a.path < b.path;
  });
  for (size_t i = 0; i < copies.size(); ++i) copies[i].is_suggested_original = i == 0;
}

uint64_t reclaimable(uint64_t size, size_t copies) {
  if (copies < 2) return 0;
  uint64_t n = copies - 1;
  return size > UINT64_MAX / n ? UINT64_MAX : size * n;
}

enum class Outcome { kHashed, kDropped, kCancelled };

class Search {
 public:
  Search(const scanner::ScanIndex& index, const SearchFilters& filters, const SearchControl& control,
         DuplicateReport& report)
      : index_(index), filters_(filters), control_(control), report_(report) {}

  bool run() {
    offer(SearchPhase::kGrouping);
    auto groups = size_groups();
    if (cancelled_) return finish();
    report_.candidate_groups = counters_.candidate_groups = groups.size();
    offer(SearchPhase::kGrouping);
    count_large_files();
    if (!cancelled_) {
      uint64_t files = 0;
      for (const auto& g : groups) files += g.second.size();
      size_t threads = PartialReaders::thread_count(files);
      readers_ = std::make_unique<PartialReaders>(index_, groups, threads, PartialReaders::first_active_count(threads),
                                                  kReadAhead);
    }
    for (auto& g : groups) {
      if (is_cancelled()) break;
      process_size_group(g.first, g.second);
      offer(SearchPhase::kHashing);
      if (cancelled_) break;
    }
    readers_.reset();  // stops the readers still working ahead
    return finish();
  }

 private:
  bool is_cancelled() {
    if (!cancelled_ && control_.cancelled && control_.cancelled()) cancelled_ = true;
    return cancelled_;
  }
  void offer(SearchPhase phase) {
    if (control_.progress) control_.progress(phase, counters_);
  }
  void drop(const std::string& path, EntryKind kind, std::string message) {
    report_.errors.push_back({path, kind, std::move(message)});
  }
  void drop(const std::string& path, const Error& e) {
    drop(path, entry_kind_of(e), platform::failure_sentence(e, path));
  }
  void add_hashed(uint64_t bytes) {
    report_.hashed_bytes = counters_.hashed_bytes = sat_add(report_.hashed_bytes, bytes);
  }

  // Rules 1-3 of admission: not a link or mount point, extension filter, exclusions.
  bool passes_filters(uint32_t i) const {
    const auto& f = index_.file(i);
    if (f.is_symlink() || f.is_junction()) return false;
    if (!filters_.extensions.empty()) {
      auto ext = index_.file_extension(i);
      if (!ext || std::find(filters_.extensions.begin(), filters_.extensions.end(), *ext) ==
                      filters_.extensions.end()) {
        return false;
      }
    }
    return filters_.exclude_keys.empty() || !is_excluded(filters_, index_.file_path(i));
  }

  // Stage 1: admitted files by size; groups of two or more, largest potential gain first.
  std::vector<std::pair<uint64_t, std::vector<uint32_t>>> size_groups() {
    std::vector<std::pair<uint64_t, uint32_t>> admitted;
    for (uint32_t i = 0; i < index_.file_count(); ++i) {
      if (i % kCancelCheckEvery == 0 && is_cancelled()) return {};
      if (index_.file_removed(i)) continue;
      uint64_t size = index_.file(i).size_bytes;
      if (size < filters_.min_bytes || size > filters_.max_bytes) continue;
      if (passes_filters(i)) admitted.emplace_back(size, i);
    }
    std::stable_sort(admitted.begin(), admitted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<uint64_t, std::vector<uint32_t>>> groups;
    for (size_t s = 0; s < admitted.size();) {
      size_t e = s;
      while (e < admitted.size() && admitted[e].first == admitted[s].first) ++e;
      if (e - s >= 2) {
        std::vector<uint32_t> files;
        files.reserve(e - s);
        for (size_t k = s; k < e; ++k) files.push_back(admitted[k].second);
        groups.emplace_back(admitted[s].first, std::move(files));
      }
      s = e;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
      uint64_t ga = reclaimable(a.first, a.second.size()), gb = reclaimable(b.first, b.second.size());
      if (ga != gb) return ga > gb;
      return a.first < b.first;
    });
    return groups;
  }

  void count_large_files() {
    for (uint32_t i = 0; i < index_.file_count(); ++i) {
      if (i % kCancelCheckEvery == 0 && is_cancelled()) return;
      if (index_.file_removed(i)) continue;
      uint64_t size = index_.file(i).size_bytes;
      if (size <= kMaxDuplicateFileBytes || !passes_filters(i)) continue;
      ++report_.skipped_large_files;
      report_.skipped_large_bytes = sat_add(report_.skipped_large_bytes, size);
    }
  }

  void process_size_group(uint64_t size, const std::vector<uint32_t>& files) {
    DigestGroups partial;
    for (uint32_t i : files) {
      if (is_cancelled()) return;
      auto result = readers_->next(control_.cancelled);
      if (!result) {
        cancelled_ = true;
        return;
      }
      Member m{i, std::move(result->path)};
      PartialVerdict& v = result->verdict;
      if (v.kind == PartialVerdict::Kind::kDeferred) {
        // Several links: the hard-link rule needs the files before it in visit order.
        v = partial_hasher_.hash(m.path, size, [this] { return is_cancelled(); }, &seen_inodes_);
      }
      if (v.kind == PartialVerdict::Kind::kCancelled) {
        cancelled_ = true;
        return;
      }
      add_hashed(v.bytes_read);
      if (v.kind == PartialVerdict::Kind::kDropped) {
        report_.errors.push_back(std::move(v.error));
      } else if (v.kind == PartialVerdict::Kind::kHashed) {
        report_.files_hashed = counters_.files_hashed = report_.files_hashed + 1;
        partial.add(v.digest, std::move(m));
      }
      offer(SearchPhase::kPartialHashing);
    }
    for (auto& [pd, members] : partial.groups()) {
      if (members.size() < 2) continue;
      DigestGroups full;
      for (auto& m : members) {
        if (is_cancelled()) return;
        Digest d{};
        Outcome o = full_hash(m.path, size, d);
        if (o == Outcome::kCancelled) return;
        if (o == Outcome::kHashed) full.add(d, std::move(m));
        offer(SearchPhase::kHashing);
      }
      for (auto& [fd, same] : full.groups()) {
        if (same.size() < 2) continue;
        if (!verify_group(size, fd, same)) return;
      }
    }
  }

  // Open and size check against the scan (stage 3).
  Outcome open_checked(const std::string& path, uint64_t size, std::optional<platform::ReadableFile>& file,
                       platform::FileMeta& before) {
    auto opened = open_for_hashing(path, size);
    if (!opened.ok()) {
      drop(path, opened.error());
      return Outcome::kDropped;
    }
    const platform::FileMeta& meta = opened->opened_meta();
    if (meta.size_bytes != size) {
      drop(path, EntryKind::kIo, kSizeChanged);
      return Outcome::kDropped;
    }
    before = meta;
    file.emplace(std::move(opened).value());
    return Outcome::kHashed;
  }

  // Size and modification time after hashing must equal those before it.
  Outcome check_unchanged(const platform::ReadableFile& file, const platform::FileMeta& before) {
    auto after = file.meta();
    if (!after.ok()) {
      drop(file.path(), after.error());
      return Outcome::kDropped;
    }
    if (after->size_bytes != before.size_bytes || after->modified_ns != before.modified_ns) {
      drop(file.path(), EntryKind::kIo, kChangedWhileHashing);
      return Outcome::kDropped;
    }
    return Outcome::kHashed;
  }

  // Stage 3: the whole content, read to its end through the 1 MiB buffer.
  Outcome full_hash(const std::string& path, uint64_t size, Digest& out) {
    std::optional<platform::ReadableFile> file;
    platform::FileMeta before;
    Outcome o = open_checked(path, size, file, before);
    if (o != Outcome::kHashed) return o;
    file->advise_sequential();
    sha_.reset();
    for (uint64_t offset = 0;;) {
      if (is_cancelled()) return Outcome::kCancelled;
      auto n = file->read_at(offset, full_buf(), kFullChunkBytes);
      if (!n.ok()) {
        drop(path, n.error());
        return Outcome::kDropped;
      }
      if (*n == 0) break;
      add_hashed(*n);
      sha_.update(full_buf(), *n);
      offset += *n;
      if (*n < kFullChunkBytes) break;  // read_at fills the buffer unless the file ends
    }
    if ((o = check_unchanged(*file, before)) != Outcome::kHashed) return o;
    out = sha_.finish();
    return Outcome::kHashed;
  }

  // Stage 4. Returns false when cancelled. A reference that cannot be read is dropped with
  // its own error and the next copy becomes the reference, so a vanished first copy does
  // not take the intact ones down with it.
  bool verify_group(uint64_t size, const Digest& digest, const std::vector<Member>& members) {
    std::vector<Member> pending = members;
    std::vector<Member> verified;
    while (pending.size() >= 2) {
      verified.assign(1, pending[0]);
      std::vector<Member> untested;  // not judged because the reference failed first
      bool reference_failed = false;
      for (size_t k = 1; k < pending.size(); ++k) {
        if (reference_failed) {
          untested.push_back(pending[k]);
          continue;
        }
        CompareFailure failure;
        auto r = compare_files(pending[0].path, pending[k].path, control_.cancelled, compare_buf_, failure, size);
        if (!r) {
          if (failure.cancelled) {
            cancelled_ = true;
            return false;
          }
          if (failure.side == 0) {
            drop(pending[0].path, failure.error);
            reference_failed = true;
            untested.push_back(pending[k]);
          } else {
            drop(pending[k].path, failure.error);
          }
        } else if (r->equal) {
          verified.push_back(pending[k]);
        } else {
          drop(pending[k].path, EntryKind::kContentMismatch, kContentMismatch);
        }
      }
      if (!reference_failed) break;
      // Those equal to the failed reference come before the untested ones, as in `members`.
      pending.assign(verified.begin() + 1, verified.end());
      pending.insert(pending.end(), untested.begin(), untested.end());
      verified.clear();
    }
    if (verified.size() < 2) return true;
    DuplicateGroup g;
    g.size_bytes = size;
    g.hash = to_hex(digest);
    g.group_id = "grp-" + std::to_string(size) + "-" + g.hash;
    for (const auto& m : verified) {
      const auto& rec = index_.file(m.file);
      g.copies.push_back({m.path, std::string(index_.file_name(m.file)), rec.size_bytes, rec.modified_at(), false});
    }
    order_copies(g.copies);
    g.reclaimable_bytes = reclaimable(size, g.copies.size());
    groups_.push_back(std::move(g));
    ++counters_.groups_found;
    return true;
  }

  // Stage 5 and the report's order and totals.
  bool finish() {
    for (auto& g : groups_) {
      std::vector<DuplicateCopy> kept;
      for (auto& c : g.copies) {
        auto meta = platform::stat_no_follow(c.path);
        if (!meta.ok()) {
          const Error& e = meta.error();
          bool link = e.kind == ErrorKind::kAccessDenied && e.message.rfind(platform::kLinkRefusalPrefix, 0) == 0;
          if (link) drop(c.path, EntryKind::kChanged, kChangedAfterHashing);
          else drop(c.path, e);
          continue;
        }
        bool same = meta->type == platform::FileMeta::Type::kRegular && meta->size_bytes == c.size_bytes &&
                    (!c.modified_at_ms || meta->modified_at_ms() == c.modified_at_ms);
        if (!same) {
          drop(c.path, EntryKind::kChanged, kChangedAfterHashing);
          continue;
        }
        kept.push_back(std::move(c));
      }
      g.copies = std::move(kept);
      for (size_t i = 0; i < g.copies.size(); ++i) g.copies[i].is_suggested_original = i == 0;
      g.reclaimable_bytes = reclaimable(g.size_bytes, g.copies.size());
    }
    std::erase_if(groups_, [](const DuplicateGroup& g) { return g.copies.size() < 2; });
    std::stable_sort(groups_.begin(), groups_.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
      return a.reclaimable_bytes > b.reclaimable_bytes;
    });
    report_.groups = std::move(groups_);
    report_.total_groups = report_.groups.size();
    report_.total_copies = 0;
    report_.total_reclaimable_bytes = 0;
    for (const auto& g : report_.groups) {
      report_.total_copies += g.copies.size();
      report_.total_reclaimable_bytes = sat_add(report_.total_reclaimable_bytes, g.reclaimable_bytes);
    }
    counters_.groups_found = report_.total_groups;
    offer(SearchPhase::kFinalizing);
    return cancelled_;
  }

  const scanner::ScanIndex& index_;
  const SearchFilters& filters_;
  const SearchControl& control_;
  DuplicateReport& report_;
  SearchCounters counters_;
  bool cancelled_ = false;
  Sha256 sha_;
  CompareBuffers compare_buf_;
  char* full_buf() { return compare_buf_.a.get(); }
  PartialHasher partial_hasher_;  // stage 2 of files with several links (see process_size_group)
  SeenInodes seen_inodes_;
  std::unique_ptr<PartialReaders> readers_;
  std::vector<DuplicateGroup> groups_;
};

}  // namespace

bool run_search(const scanner::ScanIndex& index, const SearchFilters& filters, const SearchControl& control,
                DuplicateReport& report) {
  Search search(index, filters, control, report);
  return search.run();
}

ReportStatus final_status(const DuplicateReport& report, bool cancelled) {
  if (cancelled) return ReportStatus::kCancelled;
  if (!report.errors.empty() || report.skipped_large_files > 0) return ReportStatus::kPartial;
  return ReportStatus::kComplete;
}

}  // namespace varnolt::duplicates
