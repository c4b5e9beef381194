// Folder matching between two scans (folder_twins.h).
#include "analysis/folder_twins.h"

#include <optional>
#include <string_view>

#include "core/path_style.h"

namespace varnolt::analysis {

using scanner::ScanIndex;

// With either scan holding no folders, every entry stays kNoIndex and no lookup runs.
std::vector<uint32_t> baseline_twins(const ScanIndex& base, const ScanIndex& cur) {
  std::vector<uint32_t> twin(cur.folder_count(), scanner::kNoIndex);
  if (cur.folder_count() == 0 || base.folder_count() == 0) return twin;
  // The current root inside the baseline's tree, or the baseline's root inside the current
  // one (roots compared without trailing separators).
  auto folder_at = [](const ScanIndex& ix, std::string_view path) -> std::optional<uint32_t> {
    if (auto f = ix.find_folder(path)) return f;
    // Trailing separators are stripped down to one character, so a root of "/" stays "/" instead
    // of becoming empty.
    auto strip = [sep = separator(ix.style())](std::string_view p) {
      while (p.size() > 1 && p.back() == sep) p.remove_suffix(1);
      return p;
    };
    // A path that names the index's root once trailing separators are removed maps to folder 0;
    // for example, "/data/" against a root of "/data".
    if (strip(path) == strip(ix.root_path())) return 0u;
    if (strip(path) != path) return ix.find_folder(strip(path));
    return std::nullopt;
  };
  if (auto b = folder_at(base, cur.root_path())) twin[0] = *b;
  const std::optional<uint32_t> base_root_in_cur = folder_at(cur, base.root_path());
  // The current folder that is the baseline's root gets base folder 0 as its twin.
  if (base_root_in_cur) twin[*base_root_in_cur] = 0;
  // Parents precede children in the index, so twin[p] is settled before folder i is reached; a
  // folder whose parent has no twin keeps kNoIndex.
  for (uint32_t i = 1; i < cur.folder_count(); ++i) {
    if (twin[i] != scanner::kNoIndex) continue;
    const uint32_t p = cur.folder(i).parent;
    if (p == scanner::kNoIndex || twin[p] == scanner::kNoIndex) continue;
    if (auto b = base.find_child_folder(twin[p], cur.folder_name(i))) twin[i] = *b;
  }
  return twin;
}

}  // namespace varnolt::analysis
