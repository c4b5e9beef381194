// Reports over a finished scan's index: the paged large-file list, old and unused files,
// empty folders, the file-type breakdown, storage per user profile and the comparison of
// two scans. Every report reads the index under its read lock (taken and released here,
// registry lock first) and never touches the file system.
// Inputs arrive decoded and, for scope paths, already resolved by the command layer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/categories.h"
#include "analysis/scan_diff.h"
#include "core/error.h"
#include "scanner/scan_registry.h"

namespace varnolt::analysis {

// --- large files ------------------------------------------------------------------------
enum class LargeFileSort { kSizeDesc, kSizeAsc, kNameAsc, kNameDesc, kModifiedDesc, kModifiedAsc };
// "size-desc", ... → the sort; nullopt for anything else.
std::optional<LargeFileSort> parse_large_file_sort(std::string_view text);

struct LargeFileQuery {
  std::string scan_id;
  uint64_t min_bytes = 0;
  uint64_t offset = 0;
  uint64_t limit = 200;
  std::vector<std::string> extensions;
  std::optional<int64_t> modified_after_ms;
  std::optional<int64_t> modified_before_ms;
  std::string sort = "size-desc";
};

struct LargeFileItem {
  std::string path;
  std::string name;
  uint64_t size_bytes = 0;
  std::optional<uint64_t> disk_size_bytes;
  std::optional<int64_t> modified_at_ms;
  std::optional<std::string> extension;
  Category category = Category::kOther;
  bool is_symlink = false;
  bool is_junction = false;
};

struct LargeFilePage {
  std::vector<LargeFileItem> items;
  uint64_t total = 0;
  uint64_t total_bytes = 0;
  uint64_t offset = 0;
  uint64_t limit = 0;
};

// Validation (in order, invalid-argument texts): limit 1..1000, at most 64 extensions,
// each extension (trimmed, leading dots removed) 1..32 of [A-Za-z0-9_-], modifiedAfter not
// later than modifiedBefore, a known sort. The scan id is checked by the caller.
Result<LargeFilePage> list_large_files(scanner::ScanState& scans, const LargeFileQuery& q);

// --- old and unused files -----------------------------------------------------------------
struct OldUnusedQuery {
  std::string scan_id;
  std::optional<std::string> root_path;  // resolved; nullopt or blank = whole scan
  uint64_t months = 12;
  std::optional<uint64_t> min_size_bytes;
  uint64_t limit = 500;
  int64_t now_ms = 0;
};

struct OldFileItem {
  std::string id;  // path id
  std::string path;
  std::string name;
  uint64_t size_bytes = 0;
  int64_t modified_at_ms = 0;
  double months_old = 0;
  Category category = Category::kOther;
};

struct OldUnusedReport {
  std::vector<OldFileItem> files;
  uint64_t total_bytes = 0;
  uint64_t considered_file_count = 0;
  bool truncated = false;
  int64_t cutoff_at_ms = 0;
};

Result<OldUnusedReport> old_unused_find(scanner::ScanState& scans, const OldUnusedQuery& q);

// Age in months of 30 days with one decimal, halves away from zero.
double months_old(int64_t now_ms, int64_t modified_at_ms);

// --- empty folders ------------------------------------------------------------------------
struct EmptyFoldersQuery {
  std::string scan_id;
  std::optional<std::string> root_path;  // resolved; nullopt or blank = the scan root
  uint64_t limit = 1000;
};

struct EmptyFolderItem {
  std::string path;
  std::string name;
  uint64_t nested_folder_count = 0;
  std::optional<int64_t> modified_at_ms;
};

// Fails with the safety-cap text when the scan was truncated.
Result<std::vector<EmptyFolderItem>> empty_folders_find(scanner::ScanState& scans, const EmptyFoldersQuery& q);

// --- file types ---------------------------------------------------------------------------
struct TypeBreakdownQuery {
  std::string scan_id;
  std::optional<std::string> root_path;
  uint64_t limit = 500;
};

struct TypeGroup {
  std::string extension;
  Category category = Category::kOther;
  uint64_t file_count = 0;
  uint64_t size_bytes = 0;
  double percentage = 0;
};

struct TypeBreakdown {
  std::vector<TypeGroup> groups;
  bool truncated = false;
};

Result<TypeBreakdown> file_type_breakdown(scanner::ScanState& scans, const TypeBreakdownQuery& q);

// --- storage per user profile ---------------------------------------------------------------
struct UserFolder {
  std::string name;
  std::string path;
  uint64_t size_bytes = 0;
};

struct UserEntry {
  std::string username;
  std::string user_path;
  uint64_t total_bytes = 0;
  std::optional<uint64_t> disk_size_bytes;
  uint64_t file_count = 0;
  uint64_t folder_count = 0;
  std::map<std::string, uint64_t> categories;  // category id → bytes (byte order)
  std::vector<UserFolder> top_folders;
};

struct UserStorageReport {
  std::string drive_id;
  std::vector<UserEntry> users;
  uint64_t total_attributed_bytes = 0;
};

// True for a profile folder: its parent path ends with "\users" or "/users" or equals
// "/home" (lower-cased), and its name is none of public, default, default user, all users.
bool is_profile_folder(std::string_view parent_path, std::string_view name);
// The profile folders of an index, in index order (the attribution rule above).
std::vector<uint32_t> profile_folders(const scanner::ScanIndex& index);

Result<UserStorageReport> user_storage_report(scanner::ScanState& scans, const std::string& scan_id);

// --- comparison -----------------------------------------------------------------------------
struct FolderDelta {
  std::string path;
  std::string name;
  uint64_t baseline_bytes = 0;  // 0 for a new folder
  uint64_t current_bytes = 0;   // 0 for a removed folder
  int64_t delta_bytes = 0;
  DiffChange change = DiffChange::kGrown;  // grown, shrunk, new or removed
};

struct ScanComparison {
  std::string baseline_scan_id;
  std::string current_scan_id;
  int64_t baseline_started_at_ms = 0;
  int64_t current_started_at_ms = 0;
  std::string baseline_root;
  std::string current_root;
  // The folder both scans cover: the roots when equal, else the deeper root when one root lies
  // inside the other. Every figure below is about this folder.
  std::string compared_path;
  int64_t bytes_delta = 0;
  int64_t files_delta = 0;
  int64_t folders_delta = 0;
  // Files and folders by path: present only in the current scan (added), only in the baseline
  // (removed), or in both with another size or modification time (changed files).
  uint64_t files_added = 0;
  uint64_t files_removed = 0;
  uint64_t files_changed = 0;
  uint64_t folders_added = 0;
  uint64_t folders_removed = 0;
  std::map<std::string, int64_t> category_deltas;
  std::vector<FolderDelta> growing_folders;
  std::vector<FolderDelta> reclaimed_folders;
};

// Folder lists: a folder in both scans that grew or shrank by more than 1 MiB, and a folder
// present in one scan only (its parent in both) with its whole size when that is above 1 MiB,
// marked new or removed; folders below a new or removed one are not listed again. Two scans
// whose roots share no folder fail (invalid argument) with "These scans have no folder in
// common: <baseline root> and <current root>."; a shared folder that one scan no longer holds
// fails (not found) with "The folder <path> is not in both scans.".
// At most `max_folders` of each list (the ten largest by default).
inline constexpr size_t kMaxFolderDeltas = 10;
Result<ScanComparison> compare_scans(scanner::ScanState& scans, const std::string& baseline_id,
                                     const std::string& current_id, size_t max_folders = kMaxFolderDeltas);

}  // namespace varnolt::analysis
