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

// --- the whole scan: root totals and the largest new and removed items ------------------------
struct ChangedItem {
  std::string path;
  bool is_folder = false;
  uint64_t size_bytes = 0;  // a folder: everything below it
};

struct ScanChanges {
  scanner::FolderTotals baseline_root;
  scanner::FolderTotals current_root;
  // Largest first (ties by path), at most `count` each. An item is new when its folder is in
  // both scans and it is in the current one only (a new folder is listed once, not its
  // contents); removed the other way round. Folders are matched by path, files by name in
  // their matched folder, so where the roots differ only the part both scans cover counts.
  std::vector<ChangedItem> new_items;
  std::vector<ChangedItem> removed_items;
};

// The same for two indexes the caller holds read locks on. Linear in the two scans; only the
// items listed get their paths.
ScanChanges changes_between(const scanner::ScanIndex& baseline, const scanner::ScanIndex& current, size_t count);
// Errors as diff_folder's for unknown or running scans.
Result<ScanChanges> largest_changes(scanner::ScanState& scans, const std::string& baseline_id,
                                    const std::string& current_id, size_t count);

}  // namespace varnolt::analysis
