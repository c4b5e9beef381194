// Scope selection, bulk path building and the per-folder category cache. The scope is
// turned into one flag per folder (parents always precede their children in the index),
// so filtering a million files costs one array read each, never a path comparison.
#include "analysis/index_walk.h"

#include <algorithm>

#include "analysis/category_matcher.h"
#include "core/text.h"

namespace varnolt::analysis {

using scanner::ScanIndex;

Result<scanner::ScanReadHandle> open_scan(scanner::ScanState& scans, std::string_view scan_id, bool with_period) {
  auto handle = scanner::read_scan(scans, scan_id);
  // With with_period the handle or its error is returned untouched.
  if (!handle.ok() && !with_period) {
    Error e = std::move(handle).error();
    const std::string dotted = "Unknown scan " + std::string(scan_id) + ".";
    // Only an exact "Unknown scan <id>." loses its final period; any other error keeps its
    // wording.
    if (e.kind == ErrorKind::kNotFound && e.message == dotted) e.message.pop_back();
    return e;
  }
  return handle;
}

namespace {

bool is_sep(char c, PathStyle style) { return c == '/' || (style == PathStyle::kWindows && c == '\\'); }

// Components of a path; a leading separator run becomes one component of its own so that
// "/a" and "a" (or "\\srv\share" and "srv\share") never compare equal.
std::vector<std::string_view> components(std::string_view path, PathStyle style) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size() && is_sep(path[i], style)) ++i;
  // A run of one leading separator is kept as one character and a longer run as its first two, so
  // "//srv/x" gives "//", "srv", "x" and "///a" gives "//", "a".
  if (i > 0) out.push_back(path.substr(0, i == 1 ? 1 : 2));
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !is_sep(path[j], style)) ++j;
    out.push_back(path.substr(i, j - i));
    while (j < path.size() && is_sep(path[j], style)) ++j;
    i = j;
  }
  return out;
}

bool same_component(std::string_view a, std::string_view b, bool first, PathStyle style) {
  if (a.size() != b.size()) return false;
  // Only the first component of a Windows-style path can be a drive such as "C:".
  const bool drive = first && style == PathStyle::kWindows && a.size() == 2 && a[1] == ':';
  if (!drive) {
    // A first component that starts with a separator is the leading run, so "/" and a lone
    // backslash are equal for the Windows style; the sizes already matched, so "//" never equals
    // "/".
    if (first && a.size() <= 2 && is_sep(a[0], style) && is_sep(b[0], style)) {
      return a.size() == b.size();  // "\" and "/" are the same root
    }
    return a == b;
  }
  // a[1] is already known to be ':', so "C:" and "c:" match while "C:" and "cd" do not.
  return ascii_lower(a[0]) == ascii_lower(b[0]) && b[1] == ':';
}

bool components_prefix(const std::vector<std::string_view>& path, const std::vector<std::string_view>& prefix,
                       PathStyle style) {
  if (prefix.size() > path.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (!same_component(path[i], prefix[i], i == 0, style)) return false;
  }
  return true;
}

}  // namespace

bool path_has_prefix(std::string_view path, std::string_view prefix, PathStyle style) {
  return components_prefix(components(path, style), components(prefix, style), style);
}

Scope Scope::whole(const ScanIndex& index) {
  Scope s;
  s.index_ = &index;
  s.all_ = true;
  s.found_ = true;
  return s;
}

Result<Scope> Scope::existing(const ScanIndex& index, std::string_view path) {
  Scope s = of(index, path);
  if (!s.found()) return Error::not_found(std::string(path));
  return s;
}

Scope Scope::of(const ScanIndex& index, std::string_view path) {
  Scope s;
  s.index_ = &index;
  if (index.folder_count() == 0) return s;
  const PathStyle style = index.style();
  const auto scope = components(path, style);
  const auto root = components(index.root_path(), style);
  // The scope is the root or one of its ancestors; for example, root "/home/u" with scope "/home"
  // selects every file.
  if (components_prefix(root, scope, style)) {
    s.all_ = true;
    s.found_ = true;
    return s;
  }
  // Neither path is a prefix of the other, so found_ stays false and folders_ stays empty.
  if (!components_prefix(scope, root, style)) return s;  // outside the scan
  // Below the root: the rest of the scope names one folder or one file of the index.
  std::string exact = index.root_path();
  const char sep = separator(style);
  for (size_t i = root.size(); i < scope.size(); ++i) {
    if (exact.empty() || exact.back() != sep) exact += sep;
    exact.append(scope[i]);
  }
  if (auto folder = index.find_folder(exact)) {
    // A removed folder still marks its subtree but is reported as not found.
    s.found_ = !index.folder_removed(*folder);
    s.folders_.assign(index.folder_count(), 0);
    s.folders_[*folder] = 1;
    // One forward pass copies each parent's flag to its children; this relies on parent < i.
    for (uint32_t i = *folder + 1; i < index.folder_count(); ++i) {
      const uint32_t parent = index.folder(i).parent;
      if (parent != scanner::kNoIndex && parent < i) s.folders_[i] = s.folders_[parent];
    }
  } else if (auto file = index.find_file(exact)) {
    s.found_ = !index.file_removed(*file);
    s.single_file_ = *file;
  }
  return s;
}

bool Scope::file_in(uint32_t file) const {
  if (all_) return true;
  if (single_file_) return *single_file_ == file;
  // A scope that matched nothing has an empty folders_, so it holds no file.
  return !folders_.empty() && folders_[index_->file(file).parent];
}

std::string_view PathBuilder::folder_prefix(uint32_t folder) {
  // A repeat request for the current folder skips the rebuild and only trims the buffer.
  if (chain_.empty() || chain_.back() != folder) {
    want_.clear();
    for (uint32_t f = folder; f != scanner::kNoIndex; f = index_.folder(f).parent) want_.push_back(f);
    std::reverse(want_.begin(), want_.end());
    size_t common = 0;
    while (common < chain_.size() && common < want_.size() && chain_[common] == want_[common]) ++common;
    chain_.resize(common);
    ends_.resize(common);
    // The buffer is cut back to the end of the last shared folder, or emptied when nothing is
    // shared.
    buf_.resize(common ? ends_.back() : 0);
    const char sep = separator(index_.style());
    for (size_t i = common; i < want_.size(); ++i) {
      if (i == 0) {
        buf_ = index_.root_path();  // the root's path is the scan root, whatever its name
      } else {
        buf_.append(index_.folder_name(want_[i]));
      }
      // A separator follows each folder unless the text already ends with one, as a root like "/"
      // does.
      if (buf_.empty() || buf_.back() != sep) buf_ += sep;
      chain_.push_back(want_[i]);
      ends_.push_back(buf_.size());
    }
  }
  // This drops any file name that file_path appended on the previous call.
  buf_.resize(ends_.back());
  return buf_;
}

std::string_view PathBuilder::file_path(uint32_t file) {
  folder_prefix(index_.file(file).parent);
  // The name goes straight onto the shared buffer, so the returned view is overwritten by the next
  // call.
  buf_.append(index_.file_name(file));
  return buf_;
}

struct FileCategorizer::Impl {
  explicit Impl(const ScanIndex& ix)
      : index(ix), matcher(ix.style()), prefixes(ix.folder_count()), known(ix.folder_count(), 0) {}
  const ScanIndex& index;
  CategoryMatcher matcher;
  std::vector<CategoryMatcher::Prefix> prefixes;  // per folder, filled on first use
  std::vector<uint8_t> known;
  std::vector<uint32_t> pending;

  // A folder's prefix from its parent's (parents first, iteratively: no recursion depth).
  const CategoryMatcher::Prefix& of_folder(uint32_t folder) {
    // A folder's prefix is computed once and then served from the cache.
    if (known[folder]) return prefixes[folder];
    pending.clear();
    // The climb stops at the first folder already known or above the root, so each folder is
    // computed at most once per categorizer.
    for (uint32_t f = folder; f != scanner::kNoIndex && !known[f]; f = index.folder(f).parent) pending.push_back(f);
    // The collected folders are processed from the top down, so each parent's prefix exists before
    // its child needs it.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
      const uint32_t f = *it;
      const uint32_t parent = index.folder(f).parent;
      if (parent == scanner::kNoIndex) {
        std::string root = index.root_path();
        // The root prefix gets a trailing separator, as PathBuilder gives it.
        if (root.empty() || root.back() != separator(index.style())) root += separator(index.style());
        prefixes[f] = matcher.prefix(root);
      } else {
        prefixes[f] = matcher.child(prefixes[parent], index.folder_name(f));
      }
      known[f] = 1;
    }
    return prefixes[folder];
  }
};

FileCategorizer::FileCategorizer(const ScanIndex& index) : impl_(new Impl(index)) {}
// impl_ is owned here; copying is deleted in the header, so each Impl has a single owner.
FileCategorizer::~FileCategorizer() { delete impl_; }

Category FileCategorizer::of_file(uint32_t file, std::optional<std::string_view>* extension) {
  Impl& m = *impl_;
  return m.matcher.file(m.of_folder(m.index.file(file).parent), m.index.file_name(file), extension);
}

}  // namespace varnolt::analysis
