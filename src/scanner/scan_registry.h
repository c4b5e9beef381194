// The scanner's part of AppState: the registry of finished scans (at most one entry, with
// its index behind a readers-writer lock), the live counters and cancel flags of the
// running scan, and the one way other subsystems reach an index (read_scan / write_scan).
//
// Lock order: registry → index (never two index locks at once). The counters and cancel
// maps are locked only for one lookup, insertion or removal, never together with another.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/guarded.h"
#include "scanner/scan_index.h"

namespace varnolt::scanner {

// Kinds of a recorded walk failure; texts at the JSON edge (scan_error_kind_text).
enum class ScanErrorKind {
  kNotFound,        // "not-found"
  kAccessDenied,    // "access-denied"
  kLongPath,        // "long-path"
  kIo,              // "io"
  kOther,           // "other": the root itself is a link
  kLimitExceeded,   // "limit-exceeded"
  kSymlinkCycle,    // "symlink-cycle"
  kInternal,        // "internal"
  kWorkerPanic,     // "worker-panic"
};
std::string_view scan_error_kind_text(ScanErrorKind k);

// One walk failure: the path it concerns, its kind and a human-readable message.
struct ScanError {
  std::string path;
  ScanErrorKind kind = ScanErrorKind::kIo;
  std::string message;
};

enum class ScanStatus { kComplete, kPartial, kCancelled, kError };
std::string_view scan_status_text(ScanStatus s);

enum class ScanPhase : uint8_t {
  kPreparing = 0, kWalking = 1, kHashing = 2, kAggregating = 3, kFinalizing = 4,
  kDone = 5, kCancelled = 6, kError = 7,
};
std::string_view scan_phase_text(ScanPhase p);

// Live counters of one running scan, shared by the job, the walker workers and the ticker.
// Numbers are relaxed atomics; current path and phase sit behind their own small locks.
class ScanCounters {
 public:
  std::atomic<uint64_t> files_scanned{0};
  std::atomic<uint64_t> folders_scanned{0};
  std::atomic<uint64_t> bytes_analyzed{0};
  std::atomic<uint64_t> errors{0};
  // Walker threads reserve entries in blocks; the flags they read per entry sit on their
  // own cache line so those reservations do not slow every read of them.
  alignas(64) std::atomic<uint64_t> entries_scanned{0};
  alignas(64) std::atomic<bool> cancelled{false};
  std::atomic<bool> limit_reached{false};

  void set_current_path(std::string path);
  std::string current_path() const;
  void set_phase(ScanPhase p) { phase_.store(p, std::memory_order_release); }
  ScanPhase phase() const { return phase_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex path_mu_;
  std::string current_path_;
  std::atomic<ScanPhase> phase_{ScanPhase::kPreparing};
};

using SharedIndex = std::shared_ptr<SharedGuarded<ScanIndex>>;
inline constexpr const char* kIndexPoisonedText = "The scan index lock was poisoned.";

// A finished scan held in memory. `index` is null for cancelled and failed scans.
struct ScanEntry {
  std::optional<int64_t> finished_at_ms;
  std::optional<uint64_t> expected_bytes;  // never known; always null
  std::optional<uint64_t> duration_ms;
  std::string scan_id;
  std::string root_path;
  std::string root_name;
  ScanStatus status = ScanStatus::kComplete;
  std::vector<ScanError> errors;
  int64_t started_at_ms = 0;
  SharedIndex index;
  uint64_t pruned_nodes = 0;
  bool truncated = false;
  // Reopened from its snapshot file (snapshot.h): its view of the disk is old, so actions
  // that change the disk refuse it. Such entries stay beside the newest scan (see
  // kMaxLoadedSnapshots); publishing a new scan drops only entries not loaded from disk.
  bool from_snapshot = false;
  // Why this scan's snapshot could not be saved; absent when it was saved or not attempted.
  std::optional<std::string> snapshot_error;
  uint64_t last_use = 0;  // the registry's use clock when last opened (evicts loaded snapshots)
};

using Registry = std::map<std::string, ScanEntry, std::less<>>;

// Loaded snapshots kept beside the newest scan: enough for a comparison of two past scans.
// Memory stays within three indexes, each one that fitted the memory guard of its scan.
inline constexpr size_t kMaxLoadedSnapshots = 2;

// The refusal of actions that change the disk on a scan reopened from its snapshot.
inline constexpr const char* kSnapshotReadOnlyText =
    "This scan was reopened from its saved snapshot, so its view of the disk may be out of date. Rescan the "
    "folder before deleting or renaming anything.";

// The AppState member (`AppState::scans`).
struct ScanState {
  // Where snapshot files live (`<data folder>/snapshots`); empty when there is no data
  // folder. Set once at start-up before any command runs, read-only afterwards.
  std::string snapshot_folder;
  std::atomic<uint64_t> use_clock{0};
  Guarded<Registry> registry{"The scan registry lock was poisoned."};
  Guarded<std::map<std::string, std::shared_ptr<ScanCounters>, std::less<>>> counters{
      "The counter lock was poisoned."};
  Guarded<std::map<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>>> cancel_flags{
      "The cancel lock was poisoned."};
};

// A finished scan held for one query: the registry lock and the index's read lock
// (ScanReadHandle) or write lock (ScanWriteHandle, for removal after a deletion and a
// rebuild after a rename), both released when the handle is destroyed (index first).
template <typename IndexLock>
class ScanHandle {
 public:
  ScanHandle(Guarded<Registry>::Lock reg, const ScanEntry* e, SharedIndex idx, IndexLock il)
      : registry_lock_(std::move(reg)), entry_(e), keep_(std::move(idx)), index_lock_(std::move(il)) {}
  const ScanEntry& entry() const { return *entry_; }
  // const for a read handle, writable for a write handle.
  decltype(auto) index() const { return *index_lock_; }

 private:
  Guarded<Registry>::Lock registry_lock_;
  const ScanEntry* entry_;
  SharedIndex keep_;
  IndexLock index_lock_;
};
using ScanReadHandle = ScanHandle<SharedGuarded<ScanIndex>::ReadLock>;
using ScanWriteHandle = ScanHandle<SharedGuarded<ScanIndex>::WriteLock>;

// Looks `scan_id` up under the registry lock and takes its index's read (write) lock.
// Failures (all returned, never thrown):
//   registry lock broken → internal "The scan registry lock was poisoned."
//   id not registered    → not found "Unknown scan <id>."
//   entry has no index   → not found "The scan is still running."
//   index lock broken    → internal "The scan index lock was poisoned."
// read_scan first reopens a scan that is not in memory from its snapshot (ensure_scan_loaded);
// write_scan refuses a reopened scan with kSnapshotReadOnlyText (not permitted).
Result<ScanReadHandle> read_scan(ScanState& state, std::string_view scan_id);
Result<ScanWriteHandle> write_scan(ScanState& state, std::string_view scan_id);

// Makes sure a scan with a stored snapshot is in the registry: an entry already held is only
// marked used; a scan still running (its id in the counters map: its job saves the snapshot
// before it publishes the scan) is left to its job; otherwise its snapshot is read and
// decoded without the registry lock held, then inserted (entry.from_snapshot set) unless an
// entry of that id appeared meanwhile, and the least recently used loaded snapshots beyond
// kMaxLoadedSnapshots are dropped (the scans published by a job never are). Reading a large
// snapshot takes a while: commands call this on the worker pool first (the inline
// commands' preparation), so the inline executor finds the entry in memory.
// An id with neither an entry nor a snapshot is not an error (callers answer their own
// not-found texts); a damaged snapshot fails with the reader's sentence.
Status ensure_scan_loaded(ScanState& state, std::string_view scan_id);

// Not permitted kSnapshotReadOnlyText for an entry reopened from its snapshot.
Status check_disk_actions_allowed(const ScanEntry& entry);

// Drops the scans reopened from snapshots (after their files were deleted).
Status drop_loaded_snapshots(ScanState& state);

}  // namespace varnolt::scanner
