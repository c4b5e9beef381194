// Internal to the duplicate finder: the partial hash of one file (first and last 64 KiB,
// or the whole file when smaller than 128 KiB + 1) and a small pool of reader threads that
// computes it ahead of the search, so the disk has several requests in flight and the
// open/read/hash work of small files is spread over the cores.
// Threading: a PartialHasher belongs to one thread. PartialReaders owns its std::jthread
// readers; next() and the destructor are called by the search thread only, which also
// keeps every effect on the report (counters, error entries, the hard-link rule, progress)
// so those stay in file order exactly as if the files had been read one after the other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "duplicates/duplicates.h"
#include "duplicates/sha256.h"
#include "platform/file_read.h"

namespace varnolt::duplicates {

inline constexpr size_t kPartialChunkBytes = 65536;
inline constexpr uint64_t kPartialThreshold = 2 * kPartialChunkBytes + 1;  // 131 073 bytes

// Files a reader claims at once (consecutive visit positions).
inline constexpr size_t kBatch = 16;
// Reads of a batch that must have waited for the disk before a reader lets more join.
inline constexpr size_t kMissesBeforeJoin = 2;

inline constexpr const char* kSizeChanged = "File size changed since the scan.";
inline constexpr const char* kEndedEarly = "File ended while it was being hashed.";
inline constexpr const char* kChangedWhileHashing = "File changed while it was being hashed.";

// (device, inode) of a file hashed in stage 2, to skip further hard links.
struct Identity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const Identity&) const = default;
};
struct IdentityHash {
  size_t operator()(const Identity& i) const { return std::hash<uint64_t>()(i.inode * 0x9E3779B97F4A7C15ULL ^ i.device); }
};
using SeenInodes = std::unordered_set<Identity, IdentityHash>;

EntryKind entry_kind_of(const Error& e);

// The hashing open of a candidate whose scan record says `recorded_size` bytes.
Result<platform::ReadableFile> open_for_hashing(const std::string& path, uint64_t recorded_size);

// What stage 2 made of one file.
struct PartialVerdict {
  enum class Kind : uint8_t {
    kHashed,     // `digest` holds the partial digest
    kDropped,    // `error` says why (an error entry)
    kSkipped,    // a further hard link of a file already hashed: silently left out
    kDeferred,   // several hard links: left to the search thread, which owns the link rule
    kCancelled,  // the stop check answered true before a read; nothing to record
    kDistinct,   // its first 4 KiB match no other file of its size group: cannot be a
                 // duplicate, so it was never partially hashed (not an error)
  };
  Kind kind = Kind::kHashed;
  Digest digest{};
  uint64_t bytes_read = 0;  // bytes read for hashing, also when the file was dropped
  FileErrorEntry error;
};

// The pre-filter: files larger than this are first told apart by their first this many
// bytes within their size group; only those sharing them with another member are hashed.
inline constexpr size_t kPrefixBytes = 4096;
// Largest size group the pre-filter handles (a reader holds its members open meanwhile).
inline constexpr size_t kPrefilterMaxMembers = 32;

// Stage 2 for one file, whole (hash) or in steps (open, prefix, finish) so the members of
// a size group can be compared by their first 4 KiB before any of them is hashed; the
// bytes of the prefix are the first bytes of the partial hash, never read twice.
// Reuses one 64 KiB buffer and one SHA-256 context.
class PartialHasher {
 public:
  PartialHasher() : buf_(new char[kPartialChunkBytes]) {}
  // `stop` is polled before every read. With `seen`, a file with several links whose
  // identity is already in `seen` is skipped (others are added); without it such a file
  // is answered kDeferred right after the open, before anything is read.
  PartialVerdict hash(const std::string& path, uint64_t size, const std::function<bool()>& stop, SeenInodes* seen);

  // One file between the steps.
  struct Pending {
    std::optional<platform::ReadableFile> file;
    platform::FileMeta before;
    uint64_t read = 0;   // bytes read so far
    std::string prefix;  // its first min(size, kPrefixBytes) bytes, once read
  };
  // Opens and checks the file; nullopt when it is open in `p`, else its verdict.
  std::optional<PartialVerdict> begin(const std::string& path, uint64_t size, SeenInodes* seen, Pending& p);
  // Reads the prefix; nullopt when done, else the verdict (dropped, cancelled).
  std::optional<PartialVerdict> read_prefix(Pending& p, uint64_t size, const std::function<bool()>& stop);
  // Hashes the rest (after the prefix, if read) and checks size and time again.
  PartialVerdict finish(Pending& p, uint64_t size, const std::function<bool()>& stop);
  // A file the pre-filter set aside: only the after-check, so a file that changed while
  // it was read is still an error entry rather than silently different.
  PartialVerdict set_aside(Pending& p);

  // Reads since the last call that had to wait for the disk (the page cache lacked them).
  size_t take_cache_misses() { return std::exchange(cache_misses_, 0); }

 private:
  std::optional<PartialVerdict> check_after(Pending& p);
  Result<size_t> read(const platform::ReadableFile& file, uint64_t offset, char* buffer, size_t length);
  size_t cache_misses_ = 0;
  Sha256 sha_;
  std::unique_ptr<char[]> buf_;
};

// Candidate size groups as the search visits them: (size, scan file indexes), in order.
using SizeGroups = std::vector<std::pair<uint64_t, std::vector<uint32_t>>>;

// Computes stage 2 of the files of `groups`, in visit order, at most `window` files ahead
// of the consumer, on up to `threads` reader threads. Only `first_active` of them read
// while the files come from the page cache (more would only switch between each other on
// the cores); once two reads of one batch waited for the disk, and while such reads number
// at least a quarter of the batch's files, each one lets one more reader join, so a cold
// disk soon has `threads` requests in flight while a warm tree with a few evicted files
// keeps its few readers.
class PartialReaders {
 public:
  PartialReaders(const scanner::ScanIndex& index, const SizeGroups& groups, size_t threads, size_t first_active,
                 size_t window);
  ~PartialReaders();  // stops the readers (each ends its current read) and joins them
  PartialReaders(const PartialReaders&) = delete;
  PartialReaders& operator=(const PartialReaders&) = delete;

  struct Result {
    std::string path;
    PartialVerdict verdict;
  };
  // The next file's result, in visit order. While waiting, `cancelled` is polled every few
  // milliseconds; when it answers true the readers are stopped and nullopt is returned.
  std::optional<Result> next(const std::function<bool()>& cancelled);

  // Reader threads for `files` candidate files on this machine (1 when there is no point),
  // and how many of them read from the start.
  static size_t thread_count(uint64_t files);
  static size_t first_active_count(size_t threads);

 private:
  struct Slot {
    bool ready = false;
    Result result;
  };
  void read_loop(size_t id);
  void let_one_more_read();        // takes mu_
  size_t next_claim_size() const;  // under mu_
  // The pre-filter over one claimed size group (`count` members at `out[first]`).
  static void read_group(PartialHasher& hasher, std::vector<PartialHasher::Pending>& pending, uint64_t size,
                         std::vector<Result>& out, size_t first, size_t count, const std::function<bool()>& stop);

  const scanner::ScanIndex& index_;
  const SizeGroups& groups_;
  std::mutex mu_;
  std::condition_variable work_cv_;   // a slot became free, or stop
  std::condition_variable ready_cv_;  // the consumer's slot is ready
  std::condition_variable park_cv_;   // more readers may read, or stop
  const size_t threads_;
  size_t active_ = 0;  // readers with an id below this read; the rest wait
  std::atomic<bool> stop_{false};
  std::vector<Slot> slots_;  // ring: visit position k lives in slot k % size
  uint64_t claimed_ = 0;     // visit positions handed to readers
  uint64_t consumed_ = 0;    // visit positions taken by next()
  size_t idle_ = 0;          // readers waiting for room in the window
  bool consumer_waiting_ = false;
  size_t group_ = 0;         // the next position to claim, as (group, member)
  size_t member_ = 0;
  std::vector<std::jthread> readers_;  // last member: joined first on destruction
};

}  // namespace varnolt::duplicates
