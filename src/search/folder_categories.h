// Categories of many files of one index with per-folder work done once: a classifier that
// splits into "match the folder path" and "finish with the file name" (the analysis
// subsystem's CategoryMatcher) is wrapped into a CategoryOf with a small cache of folder
// results. Header-only so the search library never links the classifier itself; the
// caller instantiates it with the real matcher.
// Threading: one instance per query (the cache is not locked).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/path_style.h"
#include "scanner/scan_index.h"

namespace varnolt::search {

// Matcher: constructible from a PathStyle, with `Prefix prefix(std::string_view
// folder_with_separator) const` and `Category file(const Prefix&, std::string_view name)
// const`; IdOf: Category → std::string_view.
template <typename Matcher, auto IdOf>
class FolderCachedCategories {
 public:
  std::string_view operator()(const scanner::ScanIndex& index, uint32_t file) {
    if (!matcher_) matcher_.emplace(index.style());
    const uint32_t folder = index.file(file).parent;
    // Files come in path order, so a folder's files are interrupted only by the files of
    // its subfolders; a direct-mapped cache keyed by folder index keeps a whole chain of
    // ancestors warm.
    Slot& slot = slots_[folder % kSlots];
    if (!slot.prefix || slot.folder != folder) {
      std::string path = index.folder_path(folder);
      const char sep = separator(index.style());
      if (path.empty() || path.back() != sep) path += sep;
      slot.prefix.emplace(matcher_->prefix(path));
      slot.folder = folder;
    }
    return IdOf(matcher_->file(*slot.prefix, index.file_name(file)));
  }

 private:
  static constexpr size_t kSlots = 64;
  struct Slot {
    uint32_t folder = 0;
    std::optional<typename Matcher::Prefix> prefix;
  };
  std::optional<Matcher> matcher_;
  std::array<Slot, kSlots> slots_;
};

}  // namespace varnolt::search
