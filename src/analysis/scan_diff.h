// What changed in one folder between two scans (usually a past scan reopened from its
// snapshot and the current one): the folder's children in both, matched by exact name and
// kind, each with its bytes and file count on both sides, paged and sorted. Only equal paths
// match, so two scans of different roots share no folder and answer "not found".
// Threading: takes the registry lock to find both scans, then their indexes' read locks
// (one lock when both ids name the same index); never writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "scanner/scan_registry.h"

namespace varnolt::analysis {

enum class DiffChange { kGrown, kShrunk, kNew, kRemoved, kUnchanged };
// "grown", "shrunk", "new", "removed", "unchanged".
std::string_view diff_change_text(DiffChange c);

enum class DiffSort { kDelta, kName, kSize };

struct DiffRequest {
  std::string baseline_scan_id;
  std::string current_scan_id;
  std::string path;  // a folder present in at least one of the scans
  uint64_t offset = 0;
  uint64_t limit = 200;  // already clamped by the caller
  DiffSort sort = DiffSort::kDelta;
  bool descending = true;  // delta descending: largest growth first; ascending: largest shrink
};

struct DiffRow {
  std::string name;
  std::string path;
  bool is_folder = false;
  DiffChange change = DiffChange::kUnchanged;
  uint64_t baseline_bytes = 0;  // 0 when absent there
  uint64_t current_bytes = 0;
  int64_t delta_bytes = 0;  // current − baseline, clamped to the signed 64-bit range
  uint64_t baseline_files = 0;  // a file counts 1, a folder its file count
  uint64_t current_files = 0;
};

struct DiffPage {
  DiffRow folder;  // the folder itself
  uint64_t total = 0;
  uint64_t offset = 0;
  std::vector<DiffRow> items;
};

// Errors: the compare texts for unknown or running scans ("Baseline scan <id> not found.",
// "Current scan <id> not found.", "... still in progress"), broken locks, and not found
// "This folder is in neither scan: <path>".
Result<DiffPage> diff_folder(scanner::ScanState& scans, const DiffRequest& request);

}  // namespace varnolt::analysis
