// Quick Wins (quick_wins.h). One pass over the files notes the marker files of every folder;
// one pass over the folders in path order (a parent before its children) decides each folder
// once: a folder below a protected, territory or already claimed folder is blocked with its
// parent, so the first (outermost) match claims its whole subtree; a last pass over the files
// finds large media outside every claimed or blocked folder.
#include "analysis/quick_wins.h"

#include <algorithm>
#include <array>

#include "analysis/index_walk.h"
#include "analysis/reports.h"
#include "core/text.h"
#include "core/units.h"

namespace varnolt::analysis {

using scanner::ScanIndex;

namespace {

// Marker files noted per folder (bits of Folder::markers).
enum Marker : uint16_t {
  kPackageJson = 1 << 0,
  kCargoToml = 1 << 1,
  kPomXml = 1 << 2,
  kComposerJson = 1 << 3,
  kBowerJson = 1 << 4,
  kPythonProject = 1 << 5,  // pyproject.toml or setup.py
  kGradleBuild = 1 << 6,    // build.gradle(.kts) or settings.gradle(.kts)
  kCMakeCache = 1 << 7,     // CMakeCache.txt
  kCacheDirTag = 1 << 8,    // CACHEDIR.TAG
  kDotnetProject = 1 << 9,  // *.csproj, *.fsproj, *.vbproj
  kPyvenvCfg = 1 << 10,     // pyvenv.cfg
};

struct MarkerName {
  std::string_view name;  // lower case; compared with the lower-cased file name
  uint16_t bit;
};
constexpr std::array<MarkerName, 13> kMarkerNames{{
    {"package.json", kPackageJson},
    {"cargo.toml", kCargoToml},
    {"pom.xml", kPomXml},
    {"composer.json", kComposerJson},
    {"bower.json", kBowerJson},
    {"pyproject.toml", kPythonProject},
    {"setup.py", kPythonProject},
    {"build.gradle", kGradleBuild},
    {"build.gradle.kts", kGradleBuild},
    {"settings.gradle", kGradleBuild},
    {"settings.gradle.kts", kGradleBuild},
    {"cmakecache.txt", kCMakeCache},
    {"pyvenv.cfg", kPyvenvCfg},
}};

// A build-output or dependency folder name and the project files that must sit beside it
// (in its parent) or inside it. Any one of the listed markers is enough.
struct BuildRule {
  std::string_view name;
  uint16_t beside;
  uint16_t inside;
  std::string_view evidence;
};
constexpr std::array<BuildRule, 14> kBuildRules{{
    {"node_modules", kPackageJson, 0, "Next to package.json"},
    {"bower_components", kBowerJson, 0, "Next to bower.json"},
    {"target", kCargoToml | kPomXml, 0, "Next to Cargo.toml or pom.xml"},
    {"vendor", kComposerJson, 0, "Next to composer.json"},
    {"dist", kPackageJson | kPythonProject, 0, "Next to package.json or a Python project file"},
    {"build", kPythonProject | kGradleBuild, kCMakeCache, "Next to a Python or Gradle project file, or holds CMakeCache.txt"},
    {".next", kPackageJson, 0, "Next to package.json"},
    {".nuxt", kPackageJson, 0, "Next to package.json"},
    {".svelte-kit", kPackageJson, 0, "Next to package.json"},
    {".parcel-cache", kPackageJson, 0, "Next to package.json"},
    {".gradle", kGradleBuild, 0, "Next to a Gradle build file"},
    {"obj", kDotnetProject, 0, "Next to a .NET project file"},
    {"bin", kDotnetProject, 0, "Next to a .NET project file"},
    {"__pycache__", 0, 0, "Holds only compiled Python files"},
}};

// Folders whose content a package manager, a language toolchain or version control keeps:
// nothing at or below them is a win unless a build rule claimed the folder itself first
// (a project's node_modules is a win; a global one, with no package.json beside it, is not).
constexpr std::array<std::string_view, 25> kTerritoryNames{
    "site-packages", "dist-packages", "node_modules", "bower_components", "vendor", ".cargo", ".rustup",
    ".m2",           ".gradle",       ".nuget",       ".npm",             ".pnpm-store", ".yarn", ".conda",
    "anaconda3",     "miniconda3",    ".pyenv",       ".nvm",             ".rbenv",  ".gem",   ".linuxbrew",
    "flatpak",       ".git",          ".svn",         ".hg"};
// Top-level folders of a POSIX file system that package managers own.
constexpr std::array<std::string_view, 3> kTerritoryTops{"nix", "gnu", "opt"};

constexpr std::array<std::string_view, 29> kMediaExtensions{
    "mp4", "mkv", "avi", "mov",  "wmv", "flv", "webm", "mpg", "mpeg", "m4v", "jpg", "jpeg", "png", "gif", "bmp",
    "tiff", "heic", "raw", "arw", "cr2", "nef", "dng", "mp3", "flac", "wav", "aac", "ogg", "wma", "m4a"};

// Names where a catalogued cache, temporary or tool-owned location can start: asking the
// catalogue only for these keeps the walk fast on scans of many folders.
constexpr std::array<std::string_view, 13> kCatalogueNames{
    "pip", ".npm", "yarn", "store", "registry", "git", "packages", "pkgs", "hub", "models", "downloading",
    "npm-cache", "v3-cache"};

template <size_t N>
bool among(std::string_view s, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool may_be_catalogued(std::string_view lower_name) {
  return lower_name.find("cache") != std::string_view::npos || lower_name.find("temp") != std::string_view::npos ||
         lower_name.find("tmp") != std::string_view::npos || among(lower_name, kCatalogueNames);
}

uint16_t marker_of(std::string_view lower_name) {
  for (const auto& m : kMarkerNames) {
    if (m.name == lower_name) return m.bit;
  }
  if (lower_name == "cachedir.tag") return kCacheDirTag;
  if (ends_with(lower_name, ".csproj") || ends_with(lower_name, ".fsproj") || ends_with(lower_name, ".vbproj")) {
    return kDotnetProject;
  }
  return 0;
}

struct Folder {
  uint16_t markers = 0;
  uint32_t pyc_files = 0;
  uint32_t other_files = 0;
  bool blocked = false;  // protected, territory, claimed, or below one of them
};

std::vector<std::string> path_components(std::string_view path, PathStyle style) {
  std::vector<std::string> out;
  size_t i = 0;
  auto is_sep = [&](char c) { return c == '/' || (style == PathStyle::kWindows && c == '\\'); };
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !is_sep(path[j])) ++j;
    if (j > i) out.push_back(ascii_lower(path.substr(i, j - i)));
    i = j + 1;
  }
  return out;
}

bool is_posix_top(const ScanIndex& ix, uint32_t folder) {
  if (ix.style() != PathStyle::kPosix) return false;
  const uint32_t p = ix.folder(folder).parent;
  return p != scanner::kNoIndex && p == 0 && ix.root_path() == "/";
}

class Finder {
 public:
  Finder(const ScanIndex& ix, const QuickWinContext& ctx) : ix_(ix), ctx_(ctx), folders_(ix.folder_count()) {}

  QuickWinReport run() {
    if (ix_.folder_count() == 0) return {};
    note_files();
    note_profiles();
    folders_[0].blocked = root_blocked();
    for (uint32_t i = 1; i < ix_.folder_count(); ++i) decide(i);
    find_large_media();
    return report();
  }

 private:
  void note_files() {
    for (uint32_t f = 0; f < ix_.file_count(); ++f) {
      if (ix_.file_removed(f)) continue;
      Folder& at = folders_[ix_.file(f).parent];
      const std::string name = ascii_lower(ix_.file_name(f));
      at.markers |= marker_of(name);
      if (ends_with(name, ".pyc")) {
        ++at.pyc_files;
      } else {
        ++at.other_files;
      }
    }
  }

  void note_profiles() {
    profile_.assign(ix_.folder_count(), false);
    for (uint32_t p : profile_folders(ix_)) profile_[p] = true;
  }

  // The scan root is never a win itself; its whole scan is blocked when the root lies in the
  // protected area or inside a territory (a scan of ~/.cargo or of a node_modules folder).
  bool root_blocked() const {
    const std::string& root = ix_.root_path();
    if (ctx_.is_protected && ctx_.is_protected(root)) return true;
    const auto parts = path_components(root, ix_.style());
    for (size_t k = 0; k < parts.size(); ++k) {
      if (among(parts[k], kTerritoryNames)) return true;
      if (k == 0 && ix_.style() == PathStyle::kPosix && among(parts[k], kTerritoryTops)) return true;
      if (k > 0 && parts[k] == "mod" && parts[k - 1] == "pkg") return true;
    }
    return false;
  }

  void claim(std::string_view id, uint32_t folder, std::string path, std::string evidence) {
    folders_[folder].blocked = true;
    const scanner::FolderTotals& t = ix_.totals(folder);
    QuickWinItem item;
    item.path = std::move(path);
    item.name = std::string(ix_.folder_name(folder));
    item.is_folder = true;
    item.size_bytes = t.size_bytes;
    item.disk_size_bytes = t.disk_size();
    item.file_count = t.file_count;
    item.evidence = std::move(evidence);
    win(id).items.push_back(std::move(item));
  }

  QuickWin& win(std::string_view id) {
    for (QuickWin& w : wins_) {
      if (w.id == id) return w;
    }
    wins_.push_back(QuickWin{std::string(id), 0, uint64_t{0}, 0, {}});
    return wins_.back();
  }

  // The build rule that `folder` satisfies, if any.
  const BuildRule* build_rule(uint32_t folder, std::string_view lower_name) const {
    const Folder& self = folders_[folder];
    const Folder& parent = folders_[ix_.folder(folder).parent];
    for (const BuildRule& r : kBuildRules) {
      if (r.name != lower_name) continue;
      if (r.name == "__pycache__") {
        const bool only_compiled =
            self.pyc_files > 0 && self.other_files == 0 && ix_.child_folders(folder).empty();
        return only_compiled ? &r : nullptr;
      }
      if ((parent.markers & r.beside) || (self.markers & r.inside)) return &r;
      return nullptr;
    }
    return nullptr;
  }

  // The best catalogue match of a folder, or null.
  const signatures::Signature* recognised(std::string_view path, const std::vector<std::string>& children) const {
    if (!ctx_.catalogue) return nullptr;
    auto found = ctx_.catalogue->recognise(path, true, children, ctx_.env);
    return found.empty() ? nullptr : found.front().signature;
  }

  bool has_child_folder(uint32_t folder, std::string_view lower_name) const {
    for (uint32_t c : ix_.child_folders(folder)) {
      if (!ix_.folder_removed(c) && ascii_lower(ix_.folder_name(c)) == lower_name) return true;
    }
    return false;
  }

  void decide(uint32_t i) {
    const scanner::FolderRecord& rec = ix_.folder(i);
    Folder& self = folders_[i];
    if (folders_[rec.parent].blocked || ix_.folder_removed(i) || rec.is_symlink() || rec.is_junction()) {
      self.blocked = true;
      return;
    }
    std::string path = ix_.folder_path(i);
    if (ctx_.is_protected && ctx_.is_protected(path)) {
      self.blocked = true;
      return;
    }
    const std::string name = ascii_lower(ix_.folder_name(i));
    const std::string parent_name = ascii_lower(ix_.folder_name(rec.parent));

    if (const BuildRule* r = build_rule(i, name)) {
      claim("development", i, std::move(path), std::string(r->evidence));
      return;
    }
    if (self.markers & kPyvenvCfg) {
      const signatures::Signature* s = recognised(path, {"pyvenv.cfg"});
      if (s && s->id == "python-venv") {
        claim("development", i, std::move(path), "Holds pyvenv.cfg (" + s->name + ")");
        return;
      }
    }
    if (among(name, kTerritoryNames) || (is_posix_top(ix_, i) && among(name, kTerritoryTops)) ||
        (name == "mod" && parent_name == "pkg")) {
      self.blocked = true;
      return;
    }
    if (self.markers & kCacheDirTag) {
      claim("caches", i, std::move(path), "Holds CACHEDIR.TAG, the mark its owner gives a cache folder");
      return;
    }
    // The catalogue's cache and temporary locations: only where the location itself starts
    // (its parent is not the same location), so a folder below a temporary folder, or the
    // children of a scan rooted inside one, are not wins of their own.
    if (may_be_catalogued(name)) {
      const signatures::Signature* s = recognised(path, {});
      if (s && s->kind == "cache" && recognised(ix_.folder_path(rec.parent), {}) != s) {
        const bool temporary = s->id == "user-temp" || s->id == "windows-temp";
        if (temporary) {
          claim("temp", i, std::move(path), "Known location: " + s->name);
          return;
        }
        if (s->risk == signatures::Risk::kSafe && s->regenerable == signatures::Regenerable::kYes) {
          claim("caches", i, std::move(path), "Known location: " + s->name);
          return;
        }
        // Other catalogue caches belong to the tool that made them (package caches, models).
        self.blocked = true;
        return;
      }
    }
    if ((name == "downloads" || name == "download") && profile_[rec.parent]) {
      claim("downloads", i, std::move(path), "Downloads folder of " + std::string(ix_.folder_name(rec.parent)));
      return;
    }
    const bool trash_name = name == "trash" || name == ".trash" || name.starts_with(".trash-");
    if (trash_name && has_child_folder(i, "files") && has_child_folder(i, "info")) {
      claim("recycle-bin", i, std::move(path), "A Trash folder (its files and info folders)");
      return;
    }
  }

  void find_large_media() {
    for (uint32_t f = 0; f < ix_.file_count(); ++f) {
      const scanner::FileRecord& rec = ix_.file(f);
      if (ix_.file_removed(f) || rec.size_bytes < kLargeMediaBytes || rec.is_symlink()) continue;
      if (folders_[rec.parent].blocked) continue;
      auto ext = ix_.file_extension(f);
      if (!ext || !among(std::string_view(*ext), kMediaExtensions)) continue;
      QuickWinItem item;
      item.path = ix_.file_path(f);
      item.name = std::string(ix_.file_name(f));
      item.is_folder = false;
      item.size_bytes = rec.size_bytes;
      item.disk_size_bytes = rec.disk_size();
      item.file_count = 1;
      item.evidence = "A ." + *ext + " file of at least 100 MB";
      win("large-media").items.push_back(std::move(item));
    }
  }

  QuickWinReport report() {
    QuickWinReport out;
    out.total_disk_bytes = uint64_t{0};
    for (QuickWin& w : wins_) {
      // Nothing to give back: an empty folder claims its subtree but is not listed.
      std::erase_if(w.items, [](const QuickWinItem& it) { return it.size_bytes == 0 && it.disk_size_bytes.value_or(0) == 0; });
      std::sort(w.items.begin(), w.items.end(), [](const QuickWinItem& a, const QuickWinItem& b) {
        return a.size_bytes != b.size_bytes ? a.size_bytes > b.size_bytes : a.path < b.path;
      });
      for (const QuickWinItem& it : w.items) {
        w.size_bytes = sat_add(w.size_bytes, it.size_bytes);
        w.file_count = sat_add(w.file_count, it.file_count);
        if (w.disk_size_bytes && it.disk_size_bytes) {
          w.disk_size_bytes = sat_add(*w.disk_size_bytes, *it.disk_size_bytes);
        } else {
          w.disk_size_bytes.reset();
        }
      }
      out.total_bytes = sat_add(out.total_bytes, w.size_bytes);
      if (out.total_disk_bytes && w.disk_size_bytes) {
        out.total_disk_bytes = sat_add(*out.total_disk_bytes, *w.disk_size_bytes);
      } else {
        out.total_disk_bytes.reset();
      }
    }
    // A win of no items (every match empty) is never listed.
    std::erase_if(wins_, [](const QuickWin& w) { return w.items.empty(); });
    std::stable_sort(wins_.begin(), wins_.end(),
                     [](const QuickWin& a, const QuickWin& b) { return a.size_bytes > b.size_bytes; });
    out.wins = std::move(wins_);
    return out;
  }

  const ScanIndex& ix_;
  const QuickWinContext& ctx_;
  std::vector<Folder> folders_;
  std::vector<bool> profile_;
  std::vector<QuickWin> wins_;
};

}  // namespace

Result<QuickWinReport> quick_wins(scanner::ScanState& scans, const std::string& scan_id,
                                  const QuickWinContext& ctx) {
  VARNOLT_ASSIGN(auto scan, open_scan(scans, scan_id));
  return Finder(scan.index(), ctx).run();
}

}  // namespace varnolt::analysis
