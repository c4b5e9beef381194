// The parallel directory walker: turns one scan root into a RawScan, a list of ScanErrors
// and the truncation flag. It never follows a symbolic link, never enters a mount point
// inside the root (recorded as a folder with isJunction), counts a hard-linked file once,
// never opens files (FIFOs, sockets and devices are recorded from their metadata only).
//
// Threading: walk() blocks its caller; it runs 2 to 16 std::jthread workers that share a
// last-in-first-out stack of folders and keep `counters` current (relaxed atomics). It
// never emits events. Setting counters.cancelled stops the workers before their next entry's
// metadata read, even in the middle of a listing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scanner/raw_scan.h"
#include "scanner/scan_registry.h"

namespace varnolt::scanner {

inline constexpr uint64_t kMaxEntries = 1000000;

struct WalkOptions {
  uint32_t max_depth = 0;              // folders at this depth or deeper are not listed; 0 = no limit
  uint64_t entry_limit = kMaxEntries;  // already clamped by the caller (1 .. kMaxEntries)
  bool include_hidden = true;          // names starting with "." are skipped when false
  unsigned threads = 0;                // 0 = processor count clamped to 2..16
  // Test seam: runs on the worker right after each listed entry's metadata read, so a
  // test can cancel at an exact entry and count the reads that follow.
  std::function<void()> after_entry_stat;
};

struct WalkResult {
  RawScan raw;                    // folder 0 is the root; empty when the root failed
  std::vector<ScanError> errors;  // every recorded failure
  bool truncated = false;         // the entry limit was reached
};

// Entry limit from the user's maxEntries: 0 and anything above kMaxEntries mean kMaxEntries.
uint64_t clamp_entry_limit(uint64_t max_entries);

// Checks that no component of `path` (absolute) is a symbolic link or, on Windows, a
// name-surrogate reparse point (platform::find_link_on_path). Returns 0, or the error number
// of a failed metadata read with `offending` set to the accumulated path; a link found gives
// platform::link_refusal_error() with `offending` = the link's path.
int check_components(const std::string& path, std::string& offending);

// Walks `root` (absolute, no "." or ".." components). Root failures leave `raw` without
// folders and one error describing them.
WalkResult walk(const std::string& root, const WalkOptions& options, ScanCounters& counters);

}  // namespace varnolt::scanner
