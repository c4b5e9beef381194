// The path gate: path references of one request resolved in order, each distinct text once;
// and, through the commands, the order of its steps (the first failing step answers).
#include "commands/path_gate.h"

#include <gtest/gtest.h>

#include "bridge/dispatcher.h"
#include "bridge/json_writer.h"
#include "cleanup/cleanup_fixture.h"
#include "commands/commands.h"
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

// Each body is built so that two or more steps would fail; the answer names the earliest.
TEST(PathGateTest, FirstFailingStepAnswersForEveryPathCommand) {
  testing::TempDir tmp;
  const std::string root = tmp.mkdir("scan");
  tmp.mkdir("scan/sub");
  AppState state;
  testing::register_scan_of(state.scans, "s1", root);
  bridge::CommandTable table;
  register_scan_commands(table, state);
  register_analysis_commands(table, state);
  register_duplicates_commands(table, state);
  auto call = [&](const std::string& name, const std::string& body) {
    const bridge::Command* c = table.find(name);
    return c ? bridge::Dispatcher::run(*c, body).json : "no such command";
  };
  auto jq = [](const std::string& s) { return bridge::JsonWriter::quoted(s); };
  const std::string stale = "ref:0123456789abcdef";
  const std::string stale_text =
      "Not found: That item is no longer in the scan. Rescan the drive to refresh the results.";
  auto children = [&](const std::string& scan_id, const std::string& path) {
    return R"({"query":{"scanId":)" + jq(scan_id) + R"(,"path":)" + jq(path) + R"(,"offset":0,"limit":0}})";
  };
  auto scope = [&](const std::string& scan_id, const std::string& root_path) {
    return R"({"query":{"scanId":)" + jq(scan_id) + R"(,"rootPath":)" + jq(root_path) + "}}";
  };
  auto pair = [&](const std::string& a, const std::string& b) {
    return R"({"pathA":)" + jq(a) + R"(,"pathB":)" + jq(b) + "}";
  };
  struct Case {
    std::string command, body, answer;
  };
  const std::vector<Case> cases = {
      // scan_children: identifier, text rule, resolution, then the exact index lookup (no
      // absolute-path check: the index answers not found).
      {"scan_children", children("a b", "/x\n"), jq("Invalid argument: scanId is missing or malformed.")},
      {"scan_children", children("s1", root + "/nope\n"),
       jq("Invalid argument: path is too long or contains unsupported control characters.")},
      {"scan_children", children("s1", stale), jq(stale_text)},
      {"scan_children", children("s1", "relative"), jq("Not found: relative")},
      {"scan_children", children("s1", paths::path_reference(root + "/sub")),
       "{\"path\":" + jq(root + "/sub") + ",\"offset\":0,\"limit\":200,\"total\":0,\"items\":[]}"},
      // The scope of the analysis reports: the same steps under the key rootPath; a blank
      // scope is the whole scan and never reaches the gate.
      {"old_unused_find", scope("s1", root + "/sub\r"),
       jq("Invalid argument: rootPath is too long or contains unsupported control characters.")},
      {"empty_folders_find", scope("nope", root + "\n"),
       jq("Invalid argument: rootPath is too long or contains unsupported control characters.")},
      {"file_type_breakdown", scope("s1", stale), jq(stale_text)},
      {"empty_folders_find", scope("s1", "relative"), jq("Not found: relative")},
      {"empty_folders_find", scope("s1", " \n "),
       "[{\"path\":" + jq(root + "/sub") + ",\"name\":\"sub\",\"nestedFolderCount\":0,\"modifiedAt\":null}]"},
      // verify_duplicates: both text rules, both resolutions, the distinct-files rule, then
      // both absolute-path checks, and only then the duplicate groups.
      {"verify_duplicates", pair("/x\n", "relative"),
       jq("Invalid argument: pathA is too long or contains unsupported control characters.")},
      {"verify_duplicates", pair(stale, "/x\n"),
       jq("Invalid argument: pathB is too long or contains unsupported control characters.")},
      {"verify_duplicates", pair("relative", stale), jq(stale_text)},
      {"verify_duplicates", pair("relative", "relative"),
       jq("Invalid argument: Choose two different files to compare.")},
      {"verify_duplicates", pair("/a", "relative"), jq("Invalid argument: Not an absolute filesystem path: relative")},
      {"verify_duplicates", pair("relative", "/a"), jq("Invalid argument: Not an absolute filesystem path: relative")},
      {"verify_duplicates", pair("/a", "/b"),
       jq("Invalid argument: Only two files in the same completed duplicate group can be byte-verified.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body);
    EXPECT_EQ(call(c.command, c.body), c.answer);
  }
}

}  // namespace
}  // namespace varnolt::commands
