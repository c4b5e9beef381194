// A bulk form of classify() over the classifier's own rule tables (categories.h), arranged
// for many paths; tests/analysis/category_matcher_test.cpp compares the two on paths built
// from every rule text.
#include "analysis/category_matcher.h"

#include <algorithm>
#include <cstdlib>

#include "core/case_fold.h"
#include "scanner/raw_scan.h"

namespace varnolt::analysis {
namespace {

// Lower-cases like the classifier into a buffer reused across paths.
void lower_into(std::string& out, std::string_view text, PathStyle style) {
  out.clear();
  append_lower_utf8(out, text);
  if (style == PathStyle::kWindows) std::replace(out.begin(), out.end(), '/', '\\');
}

// Substring test for short haystacks (file names), cheaper than a library search call.
bool contains(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  const char first = needle[0];
  const size_t last = hay.size() - needle.size();
  for (size_t i = 0; i <= last; ++i) {
    if (hay[i] != first) continue;
    size_t k = 1;
    while (k < needle.size() && hay[i + k] == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

}  // namespace

CategoryMatcher::CategoryMatcher(PathStyle style) : style_(style) {
  const char sep = separator(style);
  const auto& rules = category_path_rules();
  for (size_t r = 0; r < rules.size(); ++r) {
    for (std::string_view t : rules[r].contains) {
      std::string text(t);
      if (style == PathStyle::kPosix) std::replace(text.begin(), text.end(), '\\', '/');
      contains_.push_back({text, static_cast<int>(r)});
      const size_t last_sep = text.rfind(sep);
      const size_t split = last_sep == std::string::npos ? 0 : last_sep + 1;
      if (split < text.size()) spanning_.push_back({text.substr(0, split), text.substr(split), static_cast<int>(r)});
    }
    if (style == PathStyle::kPosix) {
      for (std::string_view t : rules[r].posix_prefixes) anchored_.push_back({std::string(t), static_cast<int>(r)});
    }
  }
  // A name-only text that contains another name-only text of the same or an earlier rule
  // can never decide anything ("caches" after "cache").
  const std::vector<Spanning> all = spanning_;
  spanning_.clear();
  for (const Spanning& s : all) {
    const bool redundant = s.folder_part.empty() && std::any_of(all.begin(), all.end(), [&](const Spanning& o) {
      return o.folder_part.empty() && o.rule <= s.rule && o.name_part.size() < s.name_part.size() &&
             s.name_part.find(o.name_part) != std::string::npos;
    });
    if (!redundant) spanning_.push_back(s);
  }
  for (const CategoryExtensionRule& r : category_extension_rules()) {
    const Category category = r.category;
    for (std::string_view t : r.extensions) {
      // The first rule listing an extension wins.
      bool seen = std::any_of(extensions_.begin(), extensions_.end(), [&](const auto& e) { return e.first == t; });
      if (!seen) extensions_.emplace_back(std::string(t), category);
    }
  }
  std::sort(extensions_.begin(), extensions_.end());
  // Prefix::ends_with holds one bit per spanning text.
  if (spanning_.size() > 32) std::abort();
  for (const auto& [text, category] : extensions_) {
    if (auto key = pack_short(text)) {
      extension_map_.emplace(*key, category);
    } else {
      std::abort();  // every listed extension is at most 8 bytes
    }
  }
}

CategoryMatcher::Prefix CategoryMatcher::finish(const std::string& lowered, int first_rule, bool whole) const {
  Prefix p;
  p.first_rule = static_cast<int8_t>(first_rule);
  for (size_t i = 0; i < spanning_.size(); ++i) {
    const std::string& f = spanning_[i].folder_part;
    if (f.empty() || (lowered.size() >= f.size() && lowered.compare(lowered.size() - f.size(), f.size(), f) == 0)) {
      p.ends_with |= uint32_t{1} << i;
    }
  }
  const size_t keep = std::min(lowered.size(), kTail);
  p.whole = whole && lowered.size() <= kTail;
  p.tail_length = static_cast<uint8_t>(keep);
  lowered.copy(p.tail, keep, lowered.size() - keep);
  return p;
}

CategoryMatcher::Prefix CategoryMatcher::prefix(std::string_view folder_with_separator) const {
  thread_local std::string lowered;
  lower_into(lowered, folder_with_separator, style_);
  int first = -1;
  for (const Text& t : contains_) {
    if ((first < 0 || t.rule < first) && lowered.find(t.text) != std::string::npos) first = t.rule;
  }
  for (const Text& t : anchored_) {
    if ((first < 0 || t.rule < first) && lowered.size() >= t.text.size() &&
        lowered.compare(0, t.text.size(), t.text) == 0) {
      first = t.rule;
    }
  }
  return finish(lowered, first, true);
}

CategoryMatcher::Prefix CategoryMatcher::child(const Prefix& parent, std::string_view name) const {
  // window = parent's tail + lowered name + separator. Every text occurrence in it is an
  // occurrence in the child's full path; one that lies wholly in the parent's prefix was
  // already counted in parent.first_rule, so only earlier rules need searching.
  thread_local std::string lname;
  thread_local std::string window;
  lower_into(lname, name, style_);
  window.assign(parent.tail, parent.tail_length);
  window += lname;
  window += separator(style_);
  int first = parent.first_rule;
  for (const Text& t : contains_) {
    if ((first < 0 || t.rule < first) && window.find(t.text) != std::string::npos) first = t.rule;
  }
  // A prefix longer than the tail is longer than every anchored text: those matched, if at
  // all, inside the parent already.
  if (parent.whole) {
    for (const Text& t : anchored_) {
      if ((first < 0 || t.rule < first) && window.size() >= t.text.size() &&
          window.compare(0, t.text.size(), t.text) == 0) {
        first = t.rule;
      }
    }
  }
  return finish(window, first, parent.whole);
}

int CategoryMatcher::path_rule(const Prefix& prefix, std::string_view lname) const {
  int rule = prefix.first_rule;
  for (size_t i = 0; i < spanning_.size(); ++i) {
    const Spanning& s = spanning_[i];
    if (rule >= 0 && s.rule >= rule) continue;
    bool hit;
    if (s.folder_part.empty()) {
      hit = contains(lname, s.name_part);
    } else {
      hit = ((prefix.ends_with >> i) & 1) && lname.compare(0, s.name_part.size(), s.name_part) == 0;
    }
    if (hit) rule = s.rule;
  }
  // An anchored text longer than the folder prefix would have to end inside the name
  // (only possible for the shortest prefixes, which are kept whole).
  if (prefix.whole) {
    const std::string_view head(prefix.tail, prefix.tail_length);
    for (const Text& t : anchored_) {
      if ((rule >= 0 && t.rule >= rule) || t.text.size() <= head.size()) continue;
      if (t.text.compare(0, head.size(), head) == 0 &&
          lname.compare(0, t.text.size() - head.size(), std::string_view(t.text).substr(head.size())) == 0) {
        rule = t.rule;
      }
    }
  }
  return rule;
}

Category CategoryMatcher::folder(const Prefix& prefix, std::string_view name) const {
  thread_local std::string lname;
  lower_into(lname, name, style_);
  const int rule = path_rule(prefix, lname);
  return rule >= 0 ? category_path_rules()[static_cast<size_t>(rule)].category : Category::kOther;
}

Category CategoryMatcher::file(const Prefix& prefix, std::string_view name,
                               std::optional<std::string_view>* extension) const {
  thread_local std::string lname;
  lower_into(lname, name, style_);
  const int rule = path_rule(prefix, lname);
  // The extension rule of extension_of(): text after the last dot, none when the only dot
  // leads the name. Windows names are cut at their last separator like the classifier does.
  std::string_view last(lname);
  if (style_ == PathStyle::kWindows) {
    const size_t cut = last.find_last_of('\\');
    if (cut != std::string_view::npos) last.remove_prefix(cut + 1);
  }
  const size_t dot = last.rfind('.');
  std::optional<std::string_view> ext;
  if (dot != std::string_view::npos && dot != 0) ext = last.substr(dot + 1);
  if (extension) *extension = ext;
  if (rule >= 0) return category_path_rules()[static_cast<size_t>(rule)].category;
  if (!ext) return Category::kOther;
  // An extension longer than 8 bytes matches no listed one. A packed key cannot collide:
  // extensions never hold NUL bytes, so the length is implied.
  auto key = pack_short(*ext);
  if (!key) return Category::kOther;
  auto it = extension_map_.find(*key);
  return it != extension_map_.end() ? it->second : Category::kOther;
}

}  // namespace varnolt::analysis
