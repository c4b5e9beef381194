/*
 * Checks that CategoryMatcher, which carries a state for each folder prefix and then classifies a
 * name within it, gives the same category as the slower classify over the whole path. A random
 * test builds each folder both in one call to prefix and one component at a time with child. It
 * then compares file results for both states and folder results for the stepwise one. A table test
 * covers rule texts that start in the folder and end in the name.
 */
#include "analysis/category_matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace varnolt::analysis {
namespace {

// Components that hit every rule text (whole, split across folder and name, in other
// letter cases) and plain ones that hit none.
const std::vector<std::string> kFolders = {
    "Windows", "WinNT", "$Windows.~BT", "System Volume Information", "$Recycle.Bin", "Recovery", "PerfLogs",
    "ProgramData", "boot", "steamapps", "Steam Library", "steam library 2", "Epic Games", "Xbox Games", "Games",
    "Battle.net", "Riot Games", "Ubisoft", "Cache", "caches", "Temp", "tmp", "Temporary Items", "CrashDumps",
    "thumbnails", "WebCache", "GPU Cache", "Shader Cache", "Code Cache", "Service Worker", "incremental",
    "Downloads", "download", "node_modules", ".git", ".cargo", ".rustup", "target", "__pycache__", ".venv", "venv",
    ".gradle", ".m2", ".nuget", "packages", "vendor", "Program Files", "Program Files (x86)", "WindowsApps",
    "AppData", "Local", "Programs", "usr", "etc", "bin", "sbin", "lib", "lib64", "var", "lost+found", "opt", "snap",
    "flatpak", "home", "ann", "Docs", "ÄÖÜ", "Ωmega", "cach", "x"};
// Names include rule texts on their own, extensions in several letter cases, names with no or an
// empty extension, and names that only match when a separator follows them.
const std::vector<std::string> kNames = {
    "readme", "a.txt", "photo.JPG", "clip.mp4", "song.FLAC", "pack.tar", "b.7z", "main.rs", "x.h", "setup.EXE",
    "lib.dll", "report.pdf", "sheet.xlsx", "cachet.txt", "THUMBNAIL.db", "temporary", "Programs", "programs.ini",
    "Program Files", "program files (x86).zip", "steam library", "Steam Library.cfg", "usr", "lib", "flatpak",
    "noext", ".hidden", "trailing.", "Ünïcode.PNG", "CACHES", "x.CSV", "data.key", "a.lock", "archive.tgz",
    "movie.WebM", "z.m", "q.com"};

TEST(CategoryMatcher, AgreesWithTheClassifierOnGeneratedPaths) {
  for (PathStyle style : {PathStyle::kPosix, PathStyle::kWindows}) {
    SCOPED_TRACE(style == PathStyle::kPosix ? "posix" : "windows");
    const CategoryMatcher matcher(style);
    const char sep = separator(style);
    // A fixed seed makes every run draw the same 40000 paths per style, so a reported path can be
    // rerun.
    std::mt19937 rng(7);
    int disagreements = 0;
    for (int i = 0; i < 40000; ++i) {
      std::string folder = style == PathStyle::kPosix ? "" : "C:";
      folder += sep;
      // The same prefix built whole and one component at a time (as reports build them).
      auto stepwise = matcher.prefix(folder);
      // Between zero and six folder components go under the root, which is / for POSIX and C: plus
      // the separator for Windows.
      const int depth = static_cast<int>(rng() % 7);
      for (int d = 0; d < depth; ++d) {
        const std::string& component = kFolders[rng() % kFolders.size()];
        folder += component + sep;
        stepwise = matcher.child(stepwise, component);
      }
      const std::string name = kNames[rng() % kNames.size()];
      const Category slow = classify(folder + name, false, style);
      const Category whole = matcher.file(matcher.prefix(folder), name);
      const Category step = matcher.file(stepwise, name);
      // Every mismatch counts, but only the first nine are printed; the final check still fails on
      // any count above zero.
      if ((whole != slow || step != slow) && ++disagreements < 10) {
        ADD_FAILURE() << folder + name << ": " << category_id(whole) << "/" << category_id(step) << " vs "
                      << category_id(slow);
      }
      // The same name as a folder: path rules only.
      const Category slow_folder = classify(folder + name, true, style);
      const Category step_folder = matcher.folder(stepwise, name);
      if (step_folder != slow_folder && ++disagreements < 10) {
        ADD_FAILURE() << folder + name << " (folder): " << category_id(step_folder) << " vs "
                      << category_id(slow_folder);
      }
    }
    EXPECT_EQ(disagreements, 0);
  }
}

TEST(CategoryMatcher, RuleTextsReachingIntoTheName) {
  const CategoryMatcher m(PathStyle::kPosix);
  struct Case {
    const char* folder;
    const char* name;
    Category want;
  } cases[] = {
      {"/home/ann/", "cachet.txt", Category::kCache},               // inside the name only
      {"/data/", "Steam Library", Category::kGames},                // "/steam library" spans the separator
      {"/home/ann/AppData/Local/", "Programs", Category::kApplications},
      {"/home/ann/", "photo.jpg", Category::kMedia},
      {"/", "usr", Category::kOther},                               // "/usr/" needs the trailing separator
      {"/usr/", "bin", Category::kSystem},
  };
  // Each case is compared with both the matcher and classify; in the last two, /usr/ only matches
  // once its trailing separator is there, so usr as a name under / stays other while bin under
  // /usr/ is system.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + c.name);
    EXPECT_EQ(m.file(m.prefix(c.folder), c.name), c.want);
    EXPECT_EQ(classify(std::string(c.folder) + c.name, false, PathStyle::kPosix), c.want);
  }
}

}  // namespace
}  // namespace varnolt::analysis
