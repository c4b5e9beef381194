// The in-memory index of one finished scan: flat, path-sorted arrays of folders and files,
// one totals record per folder, child lists in display order, tombstones for removed items,
// and the child-listing cache. Records hold parent indexes and a name in a shared arena,
// never a full path; full paths are built when asked for.
//
// Threading: a ScanIndex is immutable after build() except for remove_path(). It is shared
// behind a SharedGuarded (see scan_registry.h): every const member may run concurrently
// under the read lock; remove_path() needs the write lock. The child-listing cache has its
// own mutex so readers can fill it.
//
// Invariants (established by build(), kept by remove_path()):
//  1. folders are in path order (component-wise, names compared by bytes); folder 0 is the
//     scan root; a folder's parent has a smaller index.
//  2. files are in path order (a file sorts among its folder's subfolders by name).
//  3. totals[i] sums every counted, not-removed file below folder i (saturating).
//  4. child lists never change order after build(); removal only sets tombstones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_style.h"
#include "scanner/raw_scan.h"

namespace varnolt::scanner {

// Per-folder aggregate, parallel to the folder array. The folder's own times and its
// accessDenied flag live on the FolderRecord (they are never rolled up).
struct FolderTotals {
  uint64_t size_bytes = 0;       // logical bytes of all counted files below, any depth
  uint64_t disk_size_bytes = 0;  // on-disk bytes below; meaningful only when disk_known
  uint64_t file_count = 0;       // counted files below, any depth
  uint64_t folder_count = 0;     // folders below, any depth (the folder itself excluded)
  bool disk_known = true;        // every counted file below had an on-disk size

  std::optional<uint64_t> disk_size() const {
    return disk_known ? std::optional<uint64_t>(disk_size_bytes) : std::nullopt;
  }
};

// One entry of a sorted child listing (tree queries): a folder or a file index.
struct ChildRef {
  bool is_folder = false;
  uint32_t index = 0;
};

enum class ChildSort { kName, kSize, kCount, kModified };

// One node of a materialised tree. Children of a node are contiguous in
// MaterializedTree::nodes ([first_child, first_child + child_count)).
struct TreeNode {
  enum class Kind : uint8_t { kFolder, kFile, kRemainder };
  Kind kind = Kind::kFolder;
  uint32_t index = 0;        // folder or file index; for a remainder: its parent folder
  uint32_t first_child = 0;  // into nodes
  uint32_t child_count = 0;
  uint32_t remainder = 0;    // for a remainder: index into MaterializedTree::remainders
};

// The sums a remainder node stands for.
struct RemainderTotals {
  uint64_t replaced_children = 0;  // direct children summed into it
  uint64_t size_bytes = 0;
  std::optional<uint64_t> disk_size_bytes;  // absent when any summed child lacks one
  uint64_t file_count = 0;    // a file counts 1, a folder its file_count
  uint64_t folder_count = 0;  // a folder counts its folder_count + 1
};

// A bounded tree for the front end: at most kNodeBudget nodes and kMaxTreeDepth levels.
// `placeholder` is set (and nodes is empty) when the index has no folders at all; the
// caller then answers the "Unavailable" node.
struct MaterializedTree {
  std::vector<TreeNode> nodes;  // nodes[0] is the root folder
  std::vector<RemainderTotals> remainders;
  uint64_t pruned_nodes = 0;  // index entries not shown as nodes
  bool placeholder = false;
};

inline constexpr uint64_t kNodeBudget = 150000;
inline constexpr uint32_t kMaxTreeDepth = 256;
inline constexpr size_t kChildCacheCapacity = 8;

// Name of a remainder node replacing `n` direct children: "Other (1 item)", "Other (n items)".
std::string remainder_name(uint64_t n);

class ScanIndex {
 public:
  ScanIndex();  // an index without folders (materialises as the placeholder)
  ~ScanIndex();
  ScanIndex(ScanIndex&&) noexcept;
  ScanIndex& operator=(ScanIndex&&) noexcept;
  ScanIndex(const ScanIndex&) = delete;
  ScanIndex& operator=(const ScanIndex&) = delete;

  // Aggregation: sorts the walker's records into path order, sums totals bottom-up and
  // orders every child list for display. Consumes `raw` (its parent links are indexes,
  // so every record has its folder). Linear apart from the sorts.
  static ScanIndex build(RawScan raw);
  // Memory build() takes beyond its input while it runs (the new arrays and the transient
  // maps and sort keys), and what the finished index keeps beyond the input's records and
  // names; per folder and per file. The scan's memory guard plans with these.
  static constexpr uint64_t kBuildBytesPerFolder =
      sizeof(FolderRecord) + sizeof(FolderTotals) + 8 * sizeof(uint32_t) + 16;
  static constexpr uint64_t kBuildBytesPerFile = 4 * sizeof(uint32_t) + 16;
  static constexpr uint64_t kIndexBytesPerFolder = sizeof(FolderTotals) + 4 * sizeof(uint32_t) + 1;
  static constexpr uint64_t kIndexBytesPerFile = 2 * sizeof(uint32_t) + 1;
  // The not-removed records again as a RawScan (for a rebuild after an edit such as a
  // rename); indexes in the RawScan equal this index's indexes minus removed entries.
  RawScan to_raw() const;

  PathStyle style() const { return style_; }
  const std::string& root_path() const { return root_path_; }
  // The scan root's device (see RawScan::device()); 0 when not recorded.
  uint64_t device() const { return device_; }

  // --- records ----------------------------------------------------------------------
  uint32_t folder_count() const { return static_cast<uint32_t>(folders_.size()); }
  uint32_t file_count() const { return static_cast<uint32_t>(files_.size()); }
  const FolderRecord& folder(uint32_t i) const { return folders_[i]; }
  const FileRecord& file(uint32_t i) const { return files_[i]; }
  const FolderTotals& totals(uint32_t i) const { return totals_[i]; }
  // Raw name bytes as enumerated (not necessarily UTF-8). Folder 0's name is the root's
  // last component (the root path itself when it has none).
  std::string_view folder_name(uint32_t i) const { return names_.view(folders_[i].name); }
  std::string_view file_name(uint32_t i) const { return names_.view(files_[i].name); }
  // Full paths, built on demand from the parent chain (O(depth)).
  std::string folder_path(uint32_t i) const;
  std::string file_path(uint32_t i) const;
  uint32_t folder_depth(uint32_t i) const { return folders_[i].depth; }
  uint32_t file_depth(uint32_t i) const;  // depth of its folder + 1
  // Lower-cased extension of a file's name (absent when none; "" for a trailing dot).
  std::optional<std::string> file_extension(uint32_t i) const;

  // --- lookups (exact, case-sensitive, byte-equal paths) -----------------------------
  std::optional<uint32_t> find_folder(std::string_view path) const;
  std::optional<uint32_t> find_file(std::string_view path) const;
  // The child folder of `parent` named `name` (removed ones included): O(log children).
  std::optional<uint32_t> find_child_folder(uint32_t parent, std::string_view name) const;

  // The path of the first not-removed folder (index order, root first), else file, whose
  // path id equals `id` (fnv1a64 of the path bytes). Hashes are extended along the parent
  // chain, so no path is built until the match.
  std::optional<std::string> find_path_by_id(uint64_t id) const;

  // --- children, display order ---------------------------------------------------------
  // Child folders by total size descending, ties by name ascending; removed ones included
  // (check folder_removed). Same for files.
  std::span<const uint32_t> child_folders(uint32_t folder) const;
  std::span<const uint32_t> child_files(uint32_t folder) const;
  // 1 + visible files + the subtree counts of visible child folders (iterative).
  uint64_t subtree_entry_count(uint32_t folder) const;

  // --- removal ---------------------------------------------------------------------------
  bool folder_removed(uint32_t i) const { return bit(removed_folders_, i); }
  bool file_removed(uint32_t i) const { return bit(removed_files_, i); }
  // Marks the folder and everything below it, or the single file, removed and subtracts
  // it from every ancestor's totals (saturating at 0). A path not in the index, or already
  // removed, changes nothing. Clears the child-listing cache. Needs the write lock.
  void remove_path(std::string_view path);
  // The same for one record by index (a folder with everything below it).
  void remove_folder(uint32_t folder);
  void remove_file(uint32_t file);

  // --- materialise -------------------------------------------------------------------------
  // The bounded tree: max_children below 3 behaves as 2; depth chosen by binary search so
  // the tree holds at most kNodeBudget nodes and kMaxTreeDepth levels.
  MaterializedTree materialize(uint32_t max_children) const;

  // --- tree queries ----------------------------------------------------------------------
  // The visible children of `folder` whose lower-cased names contain `search_lower`
  // (already trimmed and lower-cased; empty matches all), sorted (ties by path ascending
  // whatever the direction). Listings are cached (at most kChildCacheCapacity); the
  // returned pointer stays valid while the caller holds the read lock.
  std::shared_ptr<const std::vector<ChildRef>> sorted_children(uint32_t folder, std::string_view search_lower,
                                                               ChildSort sort, bool descending) const;

  // Approximate bytes held by this index (records, arena, child lists).
  size_t memory_bytes() const;

 private:
  static bool bit(const std::vector<uint64_t>& bits, uint32_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }
  static void set_bit(std::vector<uint64_t>& bits, uint32_t i) { bits[i >> 6] |= uint64_t{1} << (i & 63); }
  void append_path(std::string& out, uint32_t folder) const;

  PathStyle style_ = kNativePathStyle;
  std::string root_path_;
  uint64_t device_ = 0;
  NameArena names_;
  std::vector<FolderRecord> folders_;
  std::vector<FolderTotals> totals_;
  ChunkedVector<FileRecord> files_;  // the walker's blocks, permuted in place by build()
  // Per folder: child folders in [child_begin_[f], child_begin_[f+1]) of both arrays.
  std::vector<uint32_t> child_begin_;
  std::vector<uint32_t> children_by_name_;     // path order, for lookups
  std::vector<uint32_t> children_by_display_;  // display order
  // Per folder: its files in [file_begin_[f], file_begin_[f+1]) of both arrays.
  std::vector<uint32_t> file_begin_;
  std::vector<uint32_t> files_by_name_;
  std::vector<uint32_t> files_by_display_;
  std::vector<uint64_t> removed_folders_;
  std::vector<uint64_t> removed_files_;
  struct ChildCache;
  std::unique_ptr<ChildCache> cache_;
};

}  // namespace varnolt::scanner
