// The largest new and removed items between two scans: folders are paired by path along the
// parent chain (folder_twins.h), files by name inside each pair of folders; an item of one
// side whose folder is paired but which has no partner is new (or removed). Only the topmost
// unpaired folder counts, its contents being part of it.
#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "analysis/folder_twins.h"
#include "analysis/scan_diff.h"

namespace varnolt::analysis {

namespace {

using scanner::ScanIndex;

struct Candidate {
  uint64_t bytes;
  bool is_folder;
  uint32_t index;
};

// The items of `side` that `other` lacks; `twin` maps side's folders to other's.
std::vector<ChangedItem> unmatched(const ScanIndex& side, const ScanIndex& other, const std::vector<uint32_t>& twin,
                                   size_t count) {
  std::vector<Candidate> found;
  std::unordered_set<std::string_view> names;
  for (uint32_t p = 0; p < side.folder_count(); ++p) {
    if (twin[p] == scanner::kNoIndex || side.folder_removed(p)) continue;
    for (uint32_t f : side.child_folders(p)) {
      if (twin[f] == scanner::kNoIndex && !side.folder_removed(f))
        found.push_back({side.totals(f).size_bytes, true, f});
    }
    names.clear();
    for (uint32_t f : other.child_files(twin[p])) {
      if (!other.file_removed(f)) names.insert(other.file_name(f));
    }
    for (uint32_t f : side.child_files(p)) {
      if (!side.file_removed(f) && !names.contains(side.file_name(f))) found.push_back({side.file_size(f), false, f});
    }
  }
  const size_t n = std::min(count, found.size());
  // Index order is path order within each kind; folders before files on equal sizes.
  auto larger = [](const Candidate& a, const Candidate& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    if (a.is_folder != b.is_folder) return a.is_folder;
    return a.index < b.index;
  };
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n), found.end(), larger);
  std::vector<ChangedItem> out;
  for (size_t k = 0; k < n; ++k) {
    const Candidate& c = found[k];
    out.push_back({c.is_folder ? side.folder_path(c.index) : side.file_path(c.index), c.is_folder, c.bytes});
  }
  return out;
}

}  // namespace

ScanChanges changes_between(const ScanIndex& base, const ScanIndex& cur, size_t count) {
  ScanChanges out;
  if (base.folder_count() > 0) out.baseline_root = base.totals(0);
  if (cur.folder_count() > 0) out.current_root = cur.totals(0);
  out.new_items = unmatched(cur, base, baseline_twins(base, cur), count);
  out.removed_items = unmatched(base, cur, baseline_twins(cur, base), count);
  return out;
}

}  // namespace varnolt::analysis
