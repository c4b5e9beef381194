// The parallel directory walker: turns one scan root into a RawScan, a list of ScanErrors
// and the truncation flag. It never follows a symbolic link, never enters a mount point
// inside the root (recorded as a folder with isJunction), counts a hard-linked file once,
// never opens files (FIFOs, sockets and devices are recorded from their metadata only).
//
// Threading: walk() blocks its caller; it runs 2 to 16 std::jthread workers that share a
// last-in-first-out stack of folders and keep `counters` current (relaxed atomics). It
// never emits events. Setting counters.cancelled stops the workers before their next entry's
// metadata read, even in the middle of a listing. The memory guard is checked once per
// listing buffer (no system call): it adds up what the walk holds and what the rest of the
// scan will need, and stops the walk like the entry limit before the budget is exceeded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "scanner/raw_scan.h"
#include "scanner/scan_registry.h"

namespace varnolt::scanner {

// Records are indexed with 32 bits and kNoIndex is reserved, so a walk counts at most this
// many entries whatever its limit (the memory guard stops it far earlier on real machines).
inline constexpr uint64_t kMaxWalkEntries = uint64_t{kNoIndex} - 1;

// Memory the guard keeps for the rest of the program whatever the scan's size: code and
// libraries, the bridge and the database, the snapshot compressor's context, allocator
// slack and the partly used 2 MiB storage blocks of the records and names.
inline constexpr uint64_t kMemoryReserveBytes = uint64_t{64} << 20;

struct WalkOptions {
  uint32_t max_depth = 0;      // folders at this depth or deeper are not listed; 0 = no limit
  uint64_t entry_limit = 0;    // stop after this many entries; 0 = every entry (kMaxWalkEntries)
  bool include_hidden = true;  // names starting with "." are skipped when false
  unsigned threads = 0;        // 0 = processor count clamped to 2..16
  // The memory the process can still take (platform::memory_budget()); read when the walk
  // starts when absent. The walk stops, truncated, before the scan as a whole (records,
  // listing buffers, the index build, the snapshot and the answers) would need more.
  std::optional<platform::MemoryBudget> memory;
  // Whether the scan will encode a snapshot after the walk (the guard plans room for it).
  bool plans_snapshot = true;
  // Test seam: runs on the worker right after each listed entry's metadata read, so a
  // test can cancel at an exact entry and count the reads that follow.
  std::function<void()> after_entry_stat;
};

struct WalkResult {
  RawScan raw;                    // folder 0 is the root; empty when the root failed
  std::vector<ScanError> errors;  // every recorded failure
  bool truncated = false;         // the entry limit or the memory guard stopped the walk
};

// The walk's limit for the user's maxEntries: 0 means every entry; any other value is
// honoured as given, up to kMaxWalkEntries.
uint64_t effective_entry_limit(uint64_t max_entries);

// The sentences of a walk stopped after `entries` entries by the memory guard (`room_bytes`:
// what the process could still take when the scan started) and by the name storage's size.
std::string memory_stop_message(uint64_t entries, uint64_t room_bytes);
std::string name_storage_stop_message(uint64_t entries);

// Checks that no component of `path` (absolute) is a symbolic link or, on Windows, a
// name-surrogate reparse point (platform::find_link_on_path). Returns 0, or the error number
// of a failed metadata read with `offending` set to the accumulated path; a link found gives
// platform::link_refusal_error() with `offending` = the link's path.
int check_components(const std::string& path, std::string& offending);

// Walks `root` (absolute, no "." or ".." components). Root failures leave `raw` without
// folders and one error describing them.
WalkResult walk(const std::string& root, const WalkOptions& options, ScanCounters& counters);

}  // namespace varnolt::scanner
