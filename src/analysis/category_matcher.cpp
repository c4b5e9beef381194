// The rule texts below mirror the classifier's tables (categories.cpp) in the same order;
// tests/analysis/category_matcher_test.cpp compares this matcher with classify() on paths
// built from every text, so a change to one table without the other fails there.
#include "analysis/category_matcher.h"

#include <algorithm>

#include "scanner/raw_scan.h"

namespace varnolt::analysis {
namespace {

struct RuleTexts {
  Category category;
  std::vector<std::string_view> contains;
  std::vector<std::string_view> posix_prefixes;
};

const std::vector<RuleTexts>& rule_texts() {
  static const std::vector<RuleTexts> rules = {
      {Category::kSystem,
       {"\\windows\\", "\\winnt\\", "\\$windows.~bt\\", "\\system volume information\\", "\\$recycle.bin\\",
        "\\recovery\\", "\\perflogs\\", "\\programdata\\", "\\boot\\"},
       {"/usr/", "/etc/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/var/lib/", "/lost+found/"}},
      {Category::kGames,
       {"\\steamapps\\", "\\steam library", "\\epic games\\", "\\xbox games\\", "\\games\\", "\\battle.net\\",
        "\\riot games\\", "\\ubisoft\\"},
       {}},
      {Category::kCache,
       {"cache", "caches", "\\temp\\", "\\tmp\\", "temporary", "\\crashdumps\\", "thumbnail", "\\webcache\\",
        "\\gpu cache\\", "\\shader cache\\", "\\code cache\\", "\\service worker\\", "\\incremental\\"},
       {}},
      {Category::kDownloads, {"\\downloads\\", "\\download\\"}, {}},
      {Category::kDevelopment,
       {"\\node_modules\\", "\\.git\\", "\\.cargo\\", "\\.rustup\\", "\\target\\", "\\__pycache__\\", "\\.venv\\",
        "\\venv\\", "\\.gradle\\", "\\.m2\\", "\\.nuget\\", "\\packages\\", "\\vendor\\"},
       {}},
      {Category::kApplications,
       {"\\program files", "\\program files (x86)", "\\programdata\\", "\\windowsapps\\", "\\appdata\\local\\programs"},
       {"/opt/", "/snap/", "/var/lib/flatpak/"}},
  };
  return rules;
}

const std::vector<std::pair<std::vector<std::string_view>, Category>>& extension_texts() {
  static const std::vector<std::pair<std::vector<std::string_view>, Category>> rules = {
      {{"jpg", "jpeg", "png", "gif", "bmp", "webp", "tiff", "heic", "raw", "svg", "mp4", "mkv", "avi", "mov", "wmv",
        "flv", "webm", "mp3", "flac", "wav", "aac", "ogg", "wma", "m4a"},
       Category::kMedia},
      {{"zip", "rar", "7z", "tar", "gz", "bz2", "xz", "iso", "cab", "tgz", "zst"}, Category::kArchives},
      {{"rs", "ts", "tsx", "js", "jsx", "mjs", "cjs", "py", "rb", "go", "java", "kt", "c", "h", "cpp", "hpp", "cs",
        "php", "swift", "m", "mm", "scala", "sh", "ps1", "bat", "sql", "html", "css", "scss", "sass", "less", "json",
        "yaml", "yml", "toml", "ini", "cfg", "lock"},
       Category::kDevelopment},
      {{"exe", "msi", "appx", "msix", "dll", "sys", "com"}, Category::kDevelopment},
      {{"doc", "docx", "odt", "rtf", "txt", "md", "pdf", "xls", "xlsx", "ods", "csv", "ppt", "pptx", "odp", "epub",
        "pages", "numbers", "key"},
       Category::kDocuments},
  };
  return rules;
}

// Lower-cases like the classifier; ASCII names (the common case) skip the allocation-heavy
// general routine.
void lower_into(std::string& out, std::string_view text, PathStyle style) {
  out.clear();
  bool ascii = true;
  for (unsigned char c : text) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
  } else {
    out = scanner::lower_utf8(text);
  }
  if (style == PathStyle::kWindows) std::replace(out.begin(), out.end(), '/', '\\');
}

}  // namespace

CategoryMatcher::CategoryMatcher(PathStyle style) : style_(style) {
  const char sep = separator(style);
  const auto& rules = rule_texts();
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
  for (const auto& [texts, category] : extension_texts()) {
    for (std::string_view t : texts) {
      // The first rule listing an extension wins.
      bool seen = std::any_of(extensions_.begin(), extensions_.end(), [&](const auto& e) { return e.first == t; });
      if (!seen) extensions_.emplace_back(std::string(t), category);
    }
  }
  std::sort(extensions_.begin(), extensions_.end());
}

CategoryMatcher::Prefix CategoryMatcher::prefix(std::string_view folder_with_separator) const {
  Prefix p;
  lower_into(p.lowered, folder_with_separator, style_);
  for (const Text& t : contains_) {
    if ((p.first_rule < 0 || t.rule < p.first_rule) && p.lowered.find(t.text) != std::string::npos) {
      p.first_rule = t.rule;
    }
  }
  for (const Text& t : anchored_) {
    if ((p.first_rule < 0 || t.rule < p.first_rule) && p.lowered.size() >= t.text.size() &&
        p.lowered.compare(0, t.text.size(), t.text) == 0) {
      p.first_rule = t.rule;
    }
  }
  p.ends_with.resize(spanning_.size());
  for (size_t i = 0; i < spanning_.size(); ++i) {
    const std::string& f = spanning_[i].folder_part;
    p.ends_with[i] = f.empty() || (p.lowered.size() >= f.size() &&
                                   p.lowered.compare(p.lowered.size() - f.size(), f.size(), f) == 0);
  }
  return p;
}

Category CategoryMatcher::file(const Prefix& prefix, std::string_view name) const {
  thread_local std::string lname;
  lower_into(lname, name, style_);
  int rule = prefix.first_rule;
  for (size_t i = 0; i < spanning_.size(); ++i) {
    const Spanning& s = spanning_[i];
    if (rule >= 0 && s.rule >= rule) continue;
    bool hit;
    if (s.folder_part.empty()) {
      hit = lname.find(s.name_part) != std::string::npos;
    } else {
      hit = prefix.ends_with[i] && lname.compare(0, s.name_part.size(), s.name_part) == 0;
    }
    if (hit) rule = s.rule;
  }
  // An anchored text longer than the folder prefix would have to end inside the name.
  for (const Text& t : anchored_) {
    if ((rule >= 0 && t.rule >= rule) || t.text.size() <= prefix.lowered.size()) continue;
    const size_t head = prefix.lowered.size();
    if (t.text.compare(0, head, prefix.lowered) == 0 && lname.compare(0, t.text.size() - head, t.text, head) == 0) {
      rule = t.rule;
    }
  }
  if (rule >= 0) return rule_texts()[static_cast<size_t>(rule)].category;
  auto ext = scanner::extension_of(lname);
  if (!ext) return Category::kOther;
  auto it = std::lower_bound(extensions_.begin(), extensions_.end(), *ext,
                             [](const auto& e, const std::string& v) { return e.first < v; });
  return (it != extensions_.end() && it->first == *ext) ? it->second : Category::kOther;
}

}  // namespace varnolt::analysis
