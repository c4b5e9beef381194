// Classifier tables. Path texts are kept in the Windows grammar; for the posix style every
// "\" is read as "/" once, when the tables are first used.
#include "analysis/categories.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "scanner/raw_scan.h"

namespace varnolt::analysis {
namespace {

struct PathRule {
  Category category;
  std::vector<std::string_view> contains;
  std::vector<std::string_view> posix_prefixes;  // Linux stand-ins, anchored at the start
};

const std::vector<PathRule>& path_rules() {
  static const std::vector<PathRule> rules = {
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

// The same texts with "/" for the posix style (computed once).
const std::vector<std::vector<std::string>>& posix_texts() {
  static const std::vector<std::vector<std::string>> texts = [] {
    std::vector<std::vector<std::string>> out;
    for (const PathRule& r : path_rules()) {
      std::vector<std::string> row;
      for (std::string_view t : r.contains) {
        std::string s(t);
        std::replace(s.begin(), s.end(), '\\', '/');
        row.push_back(std::move(s));
      }
      out.push_back(std::move(row));
    }
    return out;
  }();
  return texts;
}

struct ExtensionRule {
  Category category;
  std::vector<std::string_view> extensions;
};

const std::array<ExtensionRule, 5>& extension_rules() {
  static const std::array<ExtensionRule, 5> rules = {{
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
  }};
  return rules;
}

}  // namespace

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
  return "other";
}

Category classify(std::string_view path, bool is_folder, PathStyle style) {
  std::string p = scanner::lower_utf8(path);
  const bool windows = style == PathStyle::kWindows;
  if (windows) std::replace(p.begin(), p.end(), '/', '\\');
  const auto& rules = path_rules();
  for (size_t i = 0; i < rules.size(); ++i) {
    if (windows) {
      for (std::string_view t : rules[i].contains) {
        if (p.find(t) != std::string::npos) return rules[i].category;
      }
    } else {
      for (const std::string& t : posix_texts()[i]) {
        if (p.find(t) != std::string::npos) return rules[i].category;
      }
      for (std::string_view t : rules[i].posix_prefixes) {
        if (p.compare(0, t.size(), t) == 0) return rules[i].category;
      }
    }
  }
  if (is_folder) return Category::kOther;
  size_t cut = windows ? p.find_last_of('\\') : p.find_last_of('/');
  auto ext = scanner::extension_of(cut == std::string::npos ? std::string_view(p) : std::string_view(p).substr(cut + 1));
  if (!ext) return Category::kOther;
  for (const ExtensionRule& r : extension_rules()) {
    if (std::find(r.extensions.begin(), r.extensions.end(), *ext) != r.extensions.end()) return r.category;
  }
  return Category::kOther;
}

}  // namespace varnolt::analysis
