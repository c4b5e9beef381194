// Path references of one request: resolved in order, each distinct text once.
#include "commands/path_gate.h"

#include <gtest/gtest.h>

#include "cleanup/cleanup_fixture.h"
#include "core/path_args.h"
#include "support/temp_dir.h"

namespace varnolt::commands {
namespace {

TEST(PathGateTest, RepeatedReferencesOfOneRequestAnswerLikeSingleOnes) {
  testing::TempDir tmp;
  std::string root = tmp.mkdir("scan");
  tmp.write("scan/a.txt", "a");
  tmp.write("scan/b.txt", "b");
  AppState state;
  testing::register_scan_of(state.scans, "s1", root);
  const std::string a = paths::path_reference(root + "/a.txt");
  const std::string b = paths::path_reference(root + "/b.txt");

  std::vector<std::string> texts(20000, a);
  texts.insert(texts.begin() + 3, "/plain/text");
  texts.push_back(b);
  auto resolved = resolve_paths(state, "s1", texts);
  ASSERT_TRUE(resolved.ok()) << resolved.error().message;
  ASSERT_EQ(resolved->size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string want = texts[i] == a ? root + "/a.txt" : texts[i] == b ? root + "/b.txt" : texts[i];
    ASSERT_EQ((*resolved)[i], want) << i;
  }

  // A stale reference fails the request wherever it stands, even after repeats of a good one.
  auto stale = resolve_paths(state, "s1", {a, a, "ref:0123456789abcdef", a});
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(display_text(stale.error()),
            "Not found: That item is no longer in the scan. Rescan the drive to refresh the results.");
}

}  // namespace
}  // namespace varnolt::commands
