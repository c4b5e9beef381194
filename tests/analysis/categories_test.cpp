/*
 * Runs classify over a table of paths, mostly a Windows path next to its Linux counterpart, and
 * compares the category id of each result with the expected one. The table pins rule order (a
 * download folder wins over an executable name), extensions matched in any letter case including
 * double ones, folder paths judged without an added trailing separator, forward slashes accepted
 * in Windows paths, and backslashes kept as ordinary name bytes in Linux paths.
 */
#include "analysis/categories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnolt::analysis {
namespace {

// One table row; folder is passed straight to classify, so the same text can be checked as a file
// or as a folder.
struct Case {
  PathStyle style;
  std::string path;
  bool folder;
  std::string expected;
};

TEST(Classifier, WindowsExamplesAndLinuxEquivalents) {
  const PathStyle W = PathStyle::kWindows, P = PathStyle::kPosix;
  std::vector<Case> cases = {
      {W, "C:\\Users\\me\\Downloads\\setup.exe", false, "downloads"},  // rule 4 before rule 11
      {P, "/home/me/Downloads/setup.exe", false, "downloads"},
      {W, "D:\\src\\node_modules\\pkg\\index.js", false, "development"},
      {P, "/home/me/src/node_modules/pkg/index.js", false, "development"},
      {W, "D:\\photos\\a.JPG", false, "media"},
      {P, "/home/me/photos/a.JPG", false, "media"},
      {W, "C:\\Program Files\\App\\app.exe", false, "applications"},
      {P, "/opt/App/app", false, "applications"},
      {W, "D:\\tools\\app.exe", false, "development"},
      {W, "D:\\Music", true, "other"},
      {W, "D:\\Music\\song.mp3", false, "media"},
      {P, "/home/me/Music", true, "other"},
      {W, "D:\\data\\README", false, "other"},
      {W, "C:\\Windows", true, "other"},  // no trailing separator is added
      {W, "C:\\Windows\\System32", true, "system"},
      {P, "/usr", true, "other"},
      {P, "/usr/lib", true, "system"},
      {W, "D:\\notes\\cachet.txt", false, "cache"},
      {P, "/home/me/.cache/thumbnails/x.png", false, "cache"},
      {W, "C:/Users/me/AppData/Local/Temp/x.tmp", false, "cache"},  // forward slashes normalised
      {W, "D:\\Games\\x\\save.dat", false, "games"},
      {P, "/home/me/.steam/steamapps/common/g.bin", false, "games"},
      {W, "D:\\backup\\b.TAR.ZST", false, "archives"},
      {W, "D:\\docs\\plan.PDF", false, "documents"},
      {P, "/home/me/ДОКИ/downloads/x", false, "downloads"},
      {P, "/home/me/.hidden", false, "other"},
      {P, "/srv/a\\windows\\b", false, "other"},  // a backslash is a name byte on Linux
  };
  for (const auto& c : cases) {
    // Labels any failure with its path, since the loop keeps going past a mismatch.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(category_id(classify(c.path, c.folder, c.style)), c.expected);
  }
}

}  // namespace
}  // namespace varnolt::analysis
