// Classifier tables. Path texts are kept in the Windows grammar; for the posix style every
// "\" is read as "/" once, when the tables are first used.
#include "analysis/categories.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/case_fold.h"
#include "scanner/raw_scan.h"

namespace varnolt::analysis {

// Rule order is priority, because the matcher keeps the smallest matching index. A path holding
// both "\games\" and "\cache\" is therefore Games (index 1), not Cache (index 2). Each index must
// fit in the uint8_t that Matcher::Text stores.
const std::vector<CategoryPathRule>& category_path_rules() {
  static const std::vector<CategoryPathRule> rules = {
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

namespace {

// The rule texts of one style, arranged for a single pass over the path: texts that start
// with the separator are bucketed by the character after it, so at each separator of the
// path only the few texts that can start there are compared. The rest (cache, temporary,
// thumbnail, ...) are searched directly.
struct Matcher {
  // One rule text, already converted to the style's separator, with the index of its rule in
  // category_path_rules().
  struct Text {
    std::string text;
    uint8_t rule;
  };
  char sep;
  // One bucket per byte value that can follow a separator. "\windows\" lands in bucket 'w', so a
  // separator followed by 'x' compares nothing.
  std::array<std::vector<Text>, 256> after_sep;
  std::vector<Text> anywhere;

  // Only the `contains` texts are indexed here; classify checks posix_prefixes separately.
  explicit Matcher(PathStyle style) : sep(separator(style)) {
    const auto& rules = category_path_rules();
    for (size_t i = 0; i < rules.size(); ++i) {
      for (std::string_view t : rules[i].contains) {
        std::string s(t);
        // For posix, each Windows-grammar text is rewritten once, e.g. "\node_modules\" becomes
        // "/node_modules/".
        if (style == PathStyle::kPosix) std::replace(s.begin(), s.end(), '\\', '/');
        Text entry{s, static_cast<uint8_t>(i)};
        // A text shorter than two characters, or one not starting with the separator, goes to
        // `anywhere` and is searched for over the whole path.
        if (s.size() >= 2 && s[0] == sep) {
          after_sep[static_cast<unsigned char>(s[1])].push_back(std::move(entry));
        } else {
          anywhere.push_back(std::move(entry));
        }
      }
    }
  }

  // The smallest rule index whose text occurs in `p`, or rules.size() for none.
  size_t first_rule(std::string_view p) const {
    size_t best = category_path_rules().size();
    // Testing `t.rule < best` first skips the substring search for any text whose rule cannot beat
    // a match already found.
    for (const Text& t : anywhere) {
      if (t.rule < best && p.find(t.text) != std::string_view::npos) best = t.rule;
    }
    // A separator in the last position starts no comparison, since no character follows it to pick
    // a bucket. Near the end, compare() takes a shorter tail that cannot equal a longer text.
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      if (p[i] != sep) continue;
      for (const Text& t : after_sep[static_cast<unsigned char>(p[i + 1])]) {
        if (t.rule < best && p.compare(i, t.text.size(), t.text) == 0) best = t.rule;
      }
    }
    return best;
  }
};

// Both tables are built on the first call, whichever style is asked for, and are shared read-only
// afterwards. C++ initialises function-local statics once, even under concurrent first calls.
const Matcher& matcher(PathStyle style) {
  static const Matcher windows(PathStyle::kWindows);
  static const Matcher posix(PathStyle::kPosix);
  return style == PathStyle::kWindows ? windows : posix;
}

}  // namespace

// In classify, the first list containing the extension wins. The lists are lower case and are
// matched against the lower-cased path.
const std::vector<CategoryExtensionRule>& category_extension_rules() {
  static const std::vector<CategoryExtensionRule> rules = {
      {Category::kMedia, {"jpg", "jpeg", "png", "gif", "bmp", "webp", "tiff", "heic", "raw", "svg", "mp4", "mkv",
                          "avi", "mov", "wmv", "flv", "webm", "mp3", "flac", "wav", "aac", "ogg", "wma", "m4a"}},
      {Category::kArchives, {"zip", "rar", "7z", "tar", "gz", "bz2", "xz", "iso", "cab", "tgz", "zst"}},
      {Category::kDevelopment, {"rs", "ts", "tsx", "js", "jsx", "mjs", "cjs", "py", "rb", "go", "java", "kt", "c",
                                "h", "cpp", "hpp", "cs", "php", "swift", "m", "mm", "scala", "sh", "ps1", "bat",
                                "sql", "html", "css", "scss", "sass", "less", "json", "yaml", "yml", "toml", "ini",
                                "cfg", "lock"}},
      {Category::kDevelopment, {"exe", "msi", "appx", "msix", "dll", "sys", "com"}},
      {Category::kDocuments, {"doc", "docx", "odt", "rtf", "txt", "md", "pdf", "xls", "xlsx", "ods", "csv", "ppt",
                              "pptx", "odp", "epub", "pages", "numbers", "key"}},
  };
  return rules;
}

std::string_view category_id(Category c) {
  switch (c) {
    case Category::kSystem: return "system";
    case Category::kApplications: return "applications";
    case Category::kGames: return "games";
    case Category::kDocuments: return "documents";
    case Category::kMedia: return "media";
    case Category::kDevelopment: return "development";
    case Category::kDownloads: return "downloads";
    case Category::kCache: return "cache";
    case Category::kArchives: return "archives";
    case Category::kOther: return "other";
  }
  // Reached only for a value outside the enumerators handled above.
  return "other";
}

Category classify(std::string_view path, bool is_folder, PathStyle style) {
  // One lower-cased copy per call, in a reused buffer: this runs for every node answered.
  thread_local std::string p;
  // The rule tables are lower case, so lowering the path makes every comparison case-insensitive:
  // "C:\Windows\x" matches "\windows\".
  p = lower_utf8(path);
  const bool windows = style == PathStyle::kWindows;
  // Windows paths may arrive with "/" separators; turning them into "\" lets the Windows-grammar
  // texts match.
  if (windows) std::replace(p.begin(), p.end(), '/', '\\');
  const auto& rules = category_path_rules();
  size_t rule = matcher(style).first_rule(p);
  // Posix prefixes count only at the start of the path, and only for rules above the one already
  // found. For "/usr/share/cache/x", first_rule gives Cache (2); then "/usr/" sets System (0), and
  // the loop stops because i < rule now fails.
  if (!windows) {
    for (size_t i = 0; i < rule && i < rules.size(); ++i) {
      for (std::string_view t : rules[i].posix_prefixes) {
        if (p.compare(0, t.size(), t) == 0) {
          rule = i;
          break;
        }
      }
    }
  }
  if (rule < rules.size()) return rules[rule].category;
  // Folders get a category only from path rules, never from an extension.
  if (is_folder) return Category::kOther;
  // Only the last path component is passed on, so a dot in a folder name cannot supply the
  // extension.
  size_t cut = p.find_last_of(windows ? '\\' : '/');
  auto ext = scanner::extension_of(cut == std::string::npos ? std::string_view(p) : std::string_view(p).substr(cut + 1));
  if (!ext) return Category::kOther;
  for (const CategoryExtensionRule& r : category_extension_rules()) {
    if (std::find(r.extensions.begin(), r.extensions.end(), *ext) != r.extensions.end()) return r.category;
  }
  return Category::kOther;
}

}  // namespace varnolt::analysis
