// The scan family through the bridge's dispatch: JSON in, JSON or error text out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <rapidjson/document.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/categories.h"
#include "bridge/dispatcher.h"
#include "bridge/json_writer.h"
#include "commands/commands.h"
#include "commands/scan_commands.h"
#include "commands/scan_nodes.h"
#include "core/path_id.h"
#include "scanner/scan_registry.h"
#include "store/database.h"
#include "support/temp_dir.h"

namespace varnolt::commands {
namespace {

using varnolt::testing::TempDir;
namespace fs = std::filesystem;

// Records events and lets a test wait (with a deadline) for the end of a scan.
class RecordingSink : public bridge::EventSink {
 public:
  void emit(std::string_view name, std::string payload) override {
    std::lock_guard<std::mutex> l(mu_);
    names_.emplace_back(name);
    payloads_.push_back(payload);
    if (payload.find("\"phase\":\"done\"") != std::string::npos ||
        payload.find("\"phase\":\"cancelled\"") != std::string::npos ||
        payload.find("\"phase\":\"error\"") != std::string::npos) {
      ++finished_;
    }
    cv_.notify_all();
  }
  bool wait_finished(int count) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(30), [&] { return finished_ >= count; });
  }
  std::vector<std::string> payloads() {
    std::lock_guard<std::mutex> l(mu_);
    return payloads_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> names_, payloads_;
  int finished_ = 0;
};

std::string jq(const std::string& s) { return bridge::JsonWriter::quoted(s); }

rapidjson::Document parse(const std::string& json) {
  rapidjson::Document d;
  d.Parse(json.c_str(), json.size());
  EXPECT_FALSE(d.HasParseError()) << json.substr(0, 300);
  return d;
}

class ScanCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = store::open_database(tmp_.path() + "/data");
    ASSERT_TRUE(db.ok());
    (*state_.database.lock())->emplace(std::move(db).value());
    state_.events = &sink_;
    state_.pool = &pool_;
    register_scan_commands(table_, state_);
    root_ = tmp_.mkdir("tree");
  }
  void TearDown() override { state_.pool = nullptr; }

  std::string call(const std::string& name, const std::string& body = "{}") {
    const bridge::Command* c = table_.find(name);
    if (!c) return "no such command";
    return bridge::Dispatcher::run(*c, body).json;
  }
  std::string start(const std::string& root, const std::string& extra = "") {
    return call("scan_start", R"({"options":{"rootPath":)" + jq(root) + extra + "}}");
  }
  // Starts a scan of `root` and waits for it to end; returns its id.
  std::string scan(const std::string& root, const std::string& extra = "") {
    std::string answer = start(root, extra);
    auto d = parse(answer);
    if (!d.IsString()) {
      ADD_FAILURE() << answer;
      return "";
    }
    EXPECT_TRUE(sink_.wait_finished(++scans_));
    return d.GetString();
  }
  std::string children(const std::string& id, const std::string& path, const std::string& rest) {
    return call("scan_children", R"({"query":{"scanId":")" + id + R"(","path":)" + jq(path) + rest + "}}");
  }

  TempDir tmp_;
  std::string root_;
  AppState state_;
  RecordingSink sink_;
  bridge::TaskPool pool_{2, [](const std::string&, const std::string&) {}};
  bridge::CommandTable table_;
  int scans_ = 0;
};

TEST_F(ScanCommands, StartRefusesBadRootsWithTheirTexts) {
  std::string file = tmp_.write("tree/file.txt", "x");
  struct Case {
    std::string body;
    std::string error;
  };
  std::vector<Case> cases = {
      {R"({"options":{"rootPath":"rel/x"}})", "Invalid argument: Select an existing, absolute directory path."},
      {R"({"options":{"rootPath":)" + jq(root_ + "/../tree") + "}}",
       "Invalid argument: Scan paths cannot contain . or .. components."},
      {R"({"options":{"rootPath":)" + jq(file) + "}}", "Invalid argument: Select an existing directory."},
      {R"({"options":{"rootPath":"   "}})", "Invalid argument: No scan root was provided."},
      {R"({"options":{}})", "Invalid argument: No scan root was provided."},
      {R"({"options":{"rootPath":"/a\nb"}})",
       "Invalid argument: rootPath is too long or contains unsupported control characters."},
      {R"({"options":{"rootPath":)" + jq(root_ + "/missing") + "}}", "Not found: " + root_ + "/missing"},
      {R"({"options":{"rootPath":"ref:0123456789abcdef"}})",
       "Not found: That item is no longer in the scan. Rescan the drive to refresh the results."},
      // A reference typed with white space around it is still resolved (and found stale).
      {R"({"options":{"rootPath":" \tref:0123456789abcdef "}})",
       "Not found: That item is no longer in the scan. Rescan the drive to refresh the results."},
      // Linux opens no path of 4 096 bytes or more; one byte less is only not found.
      {R"({"options":{"rootPath":)" + jq("/" + std::string(4095, 'a')) + "}}",
       "Invalid argument: The scan root exceeds the Linux path limit of 4,095 bytes."},
      {R"({"options":{"rootPath":)" + jq("/" + std::string(32767, 'a')) + "}}",
       "Invalid argument: The scan root exceeds the Linux path limit of 4,095 bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(call("scan_start", c.body), jq(c.error));
  }
  EXPECT_EQ(call("scan_start", R"({"options":{"rootPath":"/tmp","maxDepth":"x"}})").substr(0, 66),
            "\"Invalid argument: invalid args `options` for command `scan_start`");
  EXPECT_EQ(call("scan_start", "{}"), jq("command scan_start missing required key options"));
}

// Every node of the tree answer carries the id and category its own full path gives,
// however deep and whatever rule its ancestors or its own name trigger.
TEST_F(ScanCommands, TreeNodeIdsAndCategoriesFollowTheirPaths) {
  const char* files[] = {"node_modules/left-pad/index.js", "Downloads/setup.EXE", "Downloads/photo.jpg",
                         "home/.cache/thumbnails/t.png", "proj/.git/objects/ab", "music/song.FLAC",
                         "a/b/c/d/e/Cache/blob", "Steam Library/game.bin", "notes.txt", "x/Temp/y.zip",
                         "\xc3\x84rger/caf\xc3\xa9.pdf"};
  for (const char* f : files) tmp_.write(std::string("tree/") + f, "x");
  tmp_.mkdir("tree/empty/Downloads");
  std::string id = scan(root_);
  auto d = parse(call("scan_get", R"({"scanId":")" + id + "\"}"));
  ASSERT_TRUE(d.IsObject());
  size_t seen = 0;
  std::vector<const rapidjson::Value*> stack{&d["tree"]};
  while (!stack.empty()) {
    const rapidjson::Value& n = *stack.back();
    stack.pop_back();
    ++seen;
    const std::string path = n["path"].GetString();
    const bool folder = std::string(n["kind"].GetString()) == "folder";
    SCOPED_TRACE(path);
    EXPECT_EQ(n["id"].GetString(), path_id(path));
    EXPECT_EQ(n["category"].GetString(), analysis::category_id(analysis::classify(path, folder)));
    for (const auto& c : n["children"].GetArray()) stack.push_back(&c);
  }
  EXPECT_EQ(seen, 1u + d["fileCount"].GetUint64() + d["folderCount"].GetUint64());
}

TEST_F(ScanCommands, ScanGetAnswersTheTreeAndTotals) {
  tmp_.write("tree/big.bin", std::string(5000, 'b'));
  tmp_.write("tree/docs/annual-report.pdf", "pdf");
  tmp_.write("tree/docs/b.txt", "bb");
  tmp_.write("tree/odd\xff.dat", "o");
  for (int i = 0; i < 5; ++i) tmp_.write("tree/many/f" + std::to_string(i), "x");
  std::string id = scan(root_, R"(,"maxChildrenPerNode":3)");

  auto d = parse(call("scan_get", R"({"scanId":")" + id + "\"}"));
  ASSERT_TRUE(d.IsObject());
  std::vector<std::string> keys;
  for (auto& m : d.GetObject()) keys.emplace_back(m.name.GetString());
  EXPECT_EQ(keys, (std::vector<std::string>{"scanId", "rootPath", "rootName", "startedAt", "finishedAt", "status",
                                            "tree", "totalBytes", "diskTotalBytes", "fileCount", "folderCount",
                                            "errors", "truncated", "prunedNodes", "durationMs", "expectedBytes",
                                            "fromSnapshot", "snapshotError", "importedFrom"}));
  EXPECT_STREQ(d["status"].GetString(), "complete");
  EXPECT_EQ(d["totalBytes"].GetUint64(), 5000u + 3 + 2 + 1 + 5);
  EXPECT_EQ(d["fileCount"].GetUint64(), 9u);
  EXPECT_EQ(d["folderCount"].GetUint64(), 2u);
  EXPECT_TRUE(d["expectedBytes"].IsNull());
  // The job's own materialisation used 3 children per node: the root (4 children) keeps
  // big.bin and docs; "many" (itself + 5 files) and odd.dat go into the remainder. The
  // answer's tree uses 100 and shows everything.
  EXPECT_EQ(d["prunedNodes"].GetUint64(), 6u + 1u);
  const auto& tree = d["tree"];
  EXPECT_STREQ(tree["path"].GetString(), root_.c_str());
  EXPECT_STREQ(tree["id"].GetString(), path_id(root_).c_str());
  EXPECT_STREQ(tree["kind"].GetString(), "folder");
  ASSERT_EQ(tree["children"].Size(), 4u);
  // Uncapped: folders first (docs and many tie on 5 bytes: by name), then files by size.
  EXPECT_STREQ(tree["children"][0]["name"].GetString(), "docs");
  EXPECT_STREQ(tree["children"][1]["name"].GetString(), "many");
  const auto& big = tree["children"][2];
  EXPECT_STREQ(big["name"].GetString(), "big.bin");
  EXPECT_STREQ(big["kind"].GetString(), "file");
  EXPECT_STREQ(big["extension"].GetString(), "bin");
  EXPECT_EQ(big["sizeBytes"].GetUint64(), 5000u);
  EXPECT_FALSE(big.HasMember("isSymlink"));
  bool saw_odd = false;
  for (auto& c : tree["children"].GetArray()) {
    if (std::string(c["name"].GetString()) == "odd\xEF\xBF\xBD.dat") {
      saw_odd = true;
      EXPECT_STREQ(c["id"].GetString(), path_id(root_ + "/odd\xff.dat").c_str());  // id of the real bytes
    }
  }
  EXPECT_TRUE(saw_odd);
  EXPECT_EQ(call("scan_get", R"({"scanId":"scan-unknown"})"), "null");
  EXPECT_EQ(call("scan_get", R"({"scanId":"bad id"})"), jq("Invalid argument: scanId is missing or malformed."));

  auto events = sink_.payloads();
  ASSERT_FALSE(events.empty());
  auto last = parse(events.back());
  EXPECT_STREQ(last["status"].GetString(), "complete");
  EXPECT_EQ(last["filesScanned"].GetUint64(), 9u);
  // The final event of a finished scan: nothing left, all done.
  EXPECT_EQ(last["etaMs"].GetInt64(), 0);
  EXPECT_EQ(last["percent"].GetDouble(), 100.0);
}

TEST_F(ScanCommands, ChildrenPagesSearchAndSort) {
  for (int i = 0; i < 1200; ++i) tmp_.write("tree/wide/f" + std::to_string(i), std::string(i % 7, 'x'));
  tmp_.write("tree/docs/annual-report.pdf", "pdf");
  tmp_.write("tree/docs/other.txt", "t");
  std::string id = scan(root_);

  auto page = [&](const std::string& path, const std::string& rest) { return parse(children(id, path, rest)); };
  auto p0 = page(root_ + "/wide", R"(,"offset":0,"limit":0)");
  EXPECT_EQ(p0["limit"].GetUint64(), 200u);
  EXPECT_EQ(p0["items"].Size(), 200u);
  EXPECT_EQ(p0["total"].GetUint64(), 1200u);
  auto big = page(root_ + "/wide", R"(,"offset":0,"limit":5000)");
  EXPECT_EQ(big["limit"].GetUint64(), 1000u);
  EXPECT_EQ(big["items"].Size(), 1000u);
  auto past = page(root_ + "/wide", R"(,"offset":5000,"limit":10)");
  EXPECT_EQ(past["offset"].GetUint64(), 1200u);
  EXPECT_EQ(past["items"].Size(), 0u);

  auto found = page(root_ + "/docs", R"(,"offset":0,"limit":10,"search":"REPORT","sort":"name","sortDir":"asc")");
  ASSERT_EQ(found["items"].Size(), 1u);
  EXPECT_STREQ(found["items"][0]["name"].GetString(), "annual-report.pdf");
  // The fixture lives below /tmp, which the cache rule claims before the extension rules.
  EXPECT_STREQ(found["items"][0]["category"].GetString(), "cache");

  // A path reference to the folder works like its path.
  auto by_ref = page("ref:" + path_id(root_ + "/docs"), R"(,"offset":0,"limit":10)");
  EXPECT_STREQ(by_ref["path"].GetString(), (root_ + "/docs").c_str());
  EXPECT_EQ(by_ref["total"].GetUint64(), 2u);

  struct Case {
    std::string id, path, rest, error;
  };
  std::vector<Case> cases = {
      {id, root_, R"(,"offset":0,"limit":1,"sort":"date")", "Invalid argument: Unsupported file-list sort."},
      {id, root_, R"(,"offset":0,"limit":1,"sortDir":"up")", "Invalid argument: Sort direction must be asc or desc."},
      {id, root_, R"(,"offset":0,"limit":1,"search":")" + std::string(513, 'a') + "\"",
       "Invalid argument: search is too long or contains unsupported control characters."},
      {"scan-nope", root_, R"(,"offset":0,"limit":1)", "Not found: Unknown scan scan-nope."},
      {id, root_ + "/nothing", R"(,"offset":0,"limit":1)", "Not found: " + root_ + "/nothing"},
      {id, "ref:00000000000000aa", R"(,"offset":0,"limit":1)",
       "Not found: That item is no longer in the scan. Rescan the drive to refresh the results."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(children(c.id, c.path, c.rest), jq(c.error));
  }
}

TEST_F(ScanCommands, HistoryListingReplacementAndDeletion) {
  tmp_.write("tree/a", "12");
  std::string first = scan(root_);
  std::string second_root = tmp_.mkdir("second");
  tmp_.write("second/b", "1");
  std::string second = scan(second_root);
  ASSERT_NE(first, second);
  EXPECT_EQ(call("scan_get", R"({"scanId":")" + first + "\"}"), "null");

  auto list = parse(call("scan_list"));
  ASSERT_TRUE(list.IsArray());
  ASSERT_GE(list.Size(), 2u);
  EXPECT_STREQ(list[0]["scanId"].GetString(), second.c_str());  // newest first
  EXPECT_TRUE(list[0]["persisted"].GetBool());
  EXPECT_STREQ(list[1]["scanId"].GetString(), first.c_str());
  EXPECT_EQ(list[1]["totalBytes"].GetUint64(), 2u);
  EXPECT_TRUE(list[1]["driveId"].IsNull());

  // A history row damaged with negative totals is listed with 0 there, and the other rows
  // and references to its root stay usable.
  {
    auto db = state_.database.lock();
    ASSERT_TRUE(db.ok());
    std::string sql = "UPDATE scan_history SET total_bytes = -2, file_count = -1, folder_count = -7, "
                      "error_count = -1 WHERE scan_id = '" + first + "'";
    ASSERT_EQ(sqlite3_exec((**db)->handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  auto damaged = parse(call("scan_list"));
  ASSERT_TRUE(damaged.IsArray()) << call("scan_list");
  ASSERT_GE(damaged.Size(), 2u);
  EXPECT_STREQ(damaged[1]["scanId"].GetString(), first.c_str());
  for (const char* key : {"totalBytes", "fileCount", "folderCount", "errorCount"}) {
    EXPECT_EQ(damaged[1][key].GetUint64(), 0u) << key;
  }

  // A reference to an older scan's root resolves through the history.
  auto again = parse(start("ref:" + path_id(root_)));
  ASSERT_TRUE(again.IsString());
  EXPECT_TRUE(sink_.wait_finished(++scans_));

  EXPECT_EQ(call("scan_delete", R"({"scanId":"scan-not-there"})"), "null");
  EXPECT_EQ(call("scan_delete", R"({"scanId":")" + std::string(again.GetString()) + "\"}"), "null");
  EXPECT_EQ(call("scan_get", R"({"scanId":")" + std::string(again.GetString()) + "\"}"), "null");
}

TEST_F(ScanCommands, TheLastCompleteScanOfTheSameRootIsTheEstimate) {
  for (int i = 0; i < 5; ++i) tmp_.write("tree/d/f" + std::to_string(i), std::string(10, 'x'));
  EXPECT_FALSE(history_estimate(state_, root_).has_value());  // never scanned
  std::string first = scan(root_);
  // A scan's events carry percent only with an estimate, and its last event says 100.
  auto events = sink_.payloads();
  ASSERT_FALSE(events.empty());
  for (size_t i = 0; i + 1 < events.size(); ++i) EXPECT_NE(events[i].find(R"("percent":null)"), std::string::npos);
  EXPECT_NE(events.back().find(R"("etaMs":0,"percent":100)"), std::string::npos) << events.back();

  auto est = history_estimate(state_, root_);
  ASSERT_TRUE(est);
  EXPECT_EQ(est->entries, 6u);  // d and its five files
  EXPECT_EQ(est->bytes, 50u);

  // Partial, truncated and other roots' rows are passed over; the newest complete one counts.
  auto set = [&](const std::string& sql) {
    auto db = state_.database.lock();
    ASSERT_TRUE(db.ok());
    ASSERT_EQ(sqlite3_exec((**db)->handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  };
  auto row = [&](const std::string& id, int64_t started, const std::string& root, const std::string& status,
                 int truncated, int files) {
    set("INSERT INTO scan_history (scan_id, root_path, root_name, started_at, status, total_bytes, file_count, "
        "folder_count, error_count, truncated) VALUES ('" +
        id + "', '" + root + "', 'r', " + std::to_string(started) + ", '" + status + "', 7, " + std::to_string(files) +
        ", 1, 0, " + std::to_string(truncated) + ")");
  };
  row("scan-1-1", 1, root_, "complete", 0, 99);
  row("scan-9999999999991-1", 9999999999991, root_, "partial", 0, 1);
  row("scan-9999999999992-1", 9999999999992, root_, "complete", 1, 2);
  row("scan-9999999999993-1", 9999999999993, root_ + "x", "complete", 0, 3);
  est = history_estimate(state_, root_);
  ASSERT_TRUE(est);
  EXPECT_EQ(est->entries, 6u);  // still the real scan: newer than scan-1-1, the rest do not count
  set("DELETE FROM scan_history WHERE scan_id = '" + first + "'");
  est = history_estimate(state_, root_);
  ASSERT_TRUE(est);
  EXPECT_EQ(est->entries, 100u);
  EXPECT_EQ(est->bytes, 7u);
}

TEST_F(ScanCommands, CancelAndTheSingleRunningScan) {
  tmp_.write("tree/a", "1");
  // Hold both pool threads so the job waits in the queue while we act on it.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  pool_.submit([gate] { gate.wait(); });
  pool_.submit([gate] { gate.wait(); });
  auto id = parse(start(root_));
  ASSERT_TRUE(id.IsString());
  EXPECT_EQ(start(root_), jq("Invalid argument: A scan is already running. Cancel it or wait for it to finish."));
  EXPECT_EQ(call("scan_cancel", R"({"scanId":")" + std::string(id.GetString()) + "\"}"), "null");
  release.set_value();
  ASSERT_TRUE(sink_.wait_finished(++scans_));

  auto d = parse(call("scan_get", R"({"scanId":")" + std::string(id.GetString()) + "\"}"));
  ASSERT_TRUE(d.IsObject());
  EXPECT_STREQ(d["status"].GetString(), "cancelled");
  EXPECT_TRUE(d["tree"]["accessDenied"].GetBool());
  EXPECT_EQ(d["tree"]["children"].Size(), 0u);
  EXPECT_STREQ(d["tree"]["category"].GetString(), "other");
  EXPECT_EQ(d["totalBytes"].GetUint64(), 0u);
  EXPECT_EQ(call("scan_cancel", R"({"scanId":"scan-unknown"})"), "null");
}

TEST(ScanCli, PrintsTheRecordAndLargestFolders) {
  TempDir t;
  t.write("x/big", std::string(3000, 'x'));
  t.write("y/small", "s");
  t.write("top.txt", "tt");
  for (int i = 0; i < 150; ++i) t.write("many/f" + std::to_string(i), "m");  // 99 shown, 51 in the remainder
  std::string root = t.path();
  std::vector<std::string> args = {"varnolt", "scan", root, "--json", "--top", "1"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStdout();
  int rc = run_scan_cli(static_cast<int>(argv.size()), argv.data());
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0);
  auto d = parse(out);
  ASSERT_TRUE(d.IsObject());
  EXPECT_FALSE(d.HasMember("tree"));
  EXPECT_EQ(d["totalBytes"].GetUint64(), 3003u + 150u);
  EXPECT_EQ(d["prunedNodes"].GetUint64(), 51u);
  ASSERT_EQ(d["top"].Size(), 1u);
  EXPECT_STREQ(d["top"][0]["path"].GetString(), (root + "/x").c_str());

  std::vector<std::string> bad = {"varnolt", "scan", root, "--top", "many"};
  std::vector<char*> bad_argv;
  for (auto& a : bad) bad_argv.push_back(a.data());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_scan_cli(static_cast<int>(bad_argv.size()), bad_argv.data()), 2);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("--top needs a whole number."), std::string::npos);
}

}  // namespace
}  // namespace varnolt::commands

namespace varnolt::commands {
namespace {

TEST(ScanNodes, RemainderAfterASlashRootKeepsTheDoubledSeparator) {
  scanner::RawScan raw("/", PathStyle::kPosix);
  uint32_t root = raw.add_root({});
  for (int i = 0; i < 102; ++i) {
    scanner::FileRecord f;
    f.size_bytes = static_cast<uint64_t>(200 - i);
    f.flags = scanner::record_flags::kDiskKnown;
    f.disk_size_bytes = 4096;
    raw.add_file(root, "f" + std::to_string(i), f);
  }
  scanner::FileRecord no_disk;  // the smallest file has no on-disk size
  raw.add_file(root, "zz", no_disk);
  scanner::ScanIndex ix = scanner::ScanIndex::build(std::move(raw));
  bridge::JsonWriter w;
  write_tree(w, ix, ix.materialize(100));
  auto d = parse(w.take());
  ASSERT_EQ(d["children"].Size(), 100u);
  EXPECT_TRUE(d["diskSizeBytes"].IsNull());
  EXPECT_STREQ(d["children"][0]["path"].GetString(), "/f0");
  const auto& rest = d["children"][99];
  EXPECT_STREQ(rest["path"].GetString(), "//[Other]");
  EXPECT_STREQ(rest["id"].GetString(), path_id("//[Other]").c_str());
  EXPECT_STREQ(rest["name"].GetString(), "Other (4 items)");
  EXPECT_TRUE(rest["synthetic"].GetBool());
  EXPECT_EQ(rest["sizeBytes"].GetUint64(), 101u + 100u + 99u + 0u);
  EXPECT_EQ(rest["fileCount"].GetUint64(), 4u);
  EXPECT_TRUE(rest["diskSizeBytes"].IsNull());
  EXPECT_FALSE(rest.HasMember("isSymlink"));
}

// Snapshots: a scan that left memory (a newer scan replaced it, or the program restarted)
// is reopened from its file for every read, compared with another past scan, and refused
// for actions that change the disk.
TEST_F(ScanCommands, PastScansReopenFromTheirSnapshots) {
  state_.scans.snapshot_folder = tmp_.path() + "/data/snapshots";
  bridge::CommandTable all;
  register_all(all, state_);
  auto call_all = [&](const std::string& name, const std::string& body) {
    return bridge::Dispatcher::run(*all.find(name), body).json;
  };
  tmp_.write("tree/keep/a.bin", std::string(100, 'a'));
  tmp_.write("tree/grow/b.bin", std::string(10, 'b'));
  const std::string gone = tmp_.write("tree/gone.txt", "12345");
  const std::string first = scan(root_);
  fs::remove(gone);
  tmp_.write("tree/grow/c.bin", std::string(3 * 1048576, 'c'));
  tmp_.write("tree/new/d.bin", "d");
  const std::string second = scan(root_);
  ASSERT_NE(first, second);
  const std::string id1 = R"({"scanId":")" + first + "\"}";
  EXPECT_TRUE(fs::exists(state_.scans.snapshot_folder + "/" + first + ".vsnap"));

  auto list = parse(call("scan_list"));
  ASSERT_GE(list.Size(), 2u);
  EXPECT_TRUE(list[1]["hasSnapshot"].GetBool());
  {
    auto reg = state_.scans.registry.lock();
    EXPECT_EQ((*reg)->count(first), 0u);  // the newer scan replaced it in memory
  }

  // scan_get reopens it: the old totals, marked as loaded from disk, with its scan time.
  auto got = parse(call("scan_get", id1));
  ASSERT_TRUE(got.IsObject()) << call("scan_get", id1);
  EXPECT_TRUE(got["fromSnapshot"].GetBool());
  EXPECT_TRUE(got["snapshotError"].IsNull());
  EXPECT_EQ(got["totalBytes"].GetUint64(), 115u);
  EXPECT_EQ(got["fileCount"].GetUint64(), 3u);
  EXPECT_GT(got["startedAt"].GetInt64(), 0);
  EXPECT_FALSE(parse(call("scan_get", R"({"scanId":")" + second + "\"}"))["fromSnapshot"].GetBool());

  auto kids = parse(children(first, root_, R"(,"offset":0,"limit":10)"));
  ASSERT_TRUE(kids.IsObject());
  EXPECT_EQ(kids["total"].GetUint64(), 3u);  // keep, grow, gone.txt: "new" did not exist yet
  const std::string csv = call_all("export_scan_csv", R"({"request":{"exportType":"all-files","scanId":")" + first + "\"}}");
  EXPECT_NE(csv.find("b.bin"), std::string::npos) << csv.substr(0, 200);
  EXPECT_EQ(csv.find("c.bin"), std::string::npos);

  // The comparison of the two: growth of the grown folder, new files counted.
  auto cmp = parse(call_all("compare_scans", R"({"baselineScanId":")" + first + R"(","currentScanId":")" + second + "\"}"));
  ASSERT_TRUE(cmp.IsObject());
  EXPECT_EQ(cmp["bytesDelta"].GetInt64(), 3 * 1048576 + 1 - 5);
  EXPECT_EQ(cmp["filesDelta"].GetInt64(), 1);
  std::vector<std::string> grown;
  for (const auto& g : cmp["growingFolders"].GetArray()) grown.push_back(g["path"].GetString());
  EXPECT_EQ(grown, (std::vector<std::string>{root_ + "/grow", root_}));  // "new" holds 1 byte: below 1 MiB
  EXPECT_EQ(cmp["growingFolders"][0]["change"].GetString(), std::string("grown"));
  EXPECT_EQ(cmp["filesAdded"].GetUint64(), 2u);    // c.bin, new/d.bin
  EXPECT_EQ(cmp["filesRemoved"].GetUint64(), 1u);  // gone.txt
  EXPECT_EQ(cmp["foldersAdded"].GetUint64(), 1u);
  EXPECT_EQ(cmp["comparedPath"].GetString(), root_);

  // The per-folder difference: every child of the root with its change, largest growth
  // first, or largest shrink first.
  auto diff_rows = [&](const std::string& path, const std::string& dir) {
    auto d = parse(call_all("scan_diff", R"({"request":{"baselineScanId":")" + first + R"(","currentScanId":")" + second +
                                             R"(","path":)" + jq(path) + R"(,"sortDir":")" + dir + R"("}})"));
    std::vector<std::string> out;
    if (!d.IsObject()) return out;
    for (const auto& r : d["items"].GetArray()) {
      out.push_back(std::string(r["name"].GetString()) + " " + r["change"].GetString() + " " +
                    std::to_string(r["deltaBytes"].GetInt64()));
    }
    return out;
  };
  EXPECT_EQ(diff_rows(root_, "desc"),
            (std::vector<std::string>{"grow grown 3145728", "new new 1", "keep unchanged 0", "gone.txt removed -5"}));
  EXPECT_EQ(diff_rows(root_, "asc").front(), "gone.txt removed -5");
  EXPECT_EQ(diff_rows(root_ + "/grow", "desc"), (std::vector<std::string>{"c.bin new 3145728", "b.bin unchanged 0"}));
  EXPECT_EQ(diff_rows(root_ + "/new", "desc"), (std::vector<std::string>{"d.bin new 1"}));  // only in the current scan
  EXPECT_EQ(call_all("scan_diff", R"({"request":{"baselineScanId":")" + first + R"(","currentScanId":")" + second +
                                      R"(","path":"/elsewhere"}})"),
            jq("Not found: This folder is in neither scan: /elsewhere"));

  // Disk-changing actions refuse the old view; the file is untouched.
  const std::string refusal = jq(std::string("This operation is not permitted: ") + scanner::kSnapshotReadOnlyText);
  const std::string victim = root_ + "/keep/a.bin";
  EXPECT_EQ(call_all("delete_items", R"({"request":{"scanId":")" + first + R"(","paths":[)" + jq(victim) + "]}}"), refusal);
  EXPECT_EQ(call_all("delete_items_permanent", R"({"request":{"scanId":")" + first + R"(","paths":[)" + jq(victim) +
                                                  R"(],"confirmationText":"DELETE"}})"),
            refusal);
  EXPECT_EQ(call_all("rename_path", R"({"scanId":")" + first + R"(","path":)" + jq(victim) + R"(,"newName":"z.bin"})"),
            refusal);
  EXPECT_TRUE(fs::exists(victim));

  // Deleting the snapshots (privacy) takes the reopened scan out of memory too.
  EXPECT_EQ(call_all("snapshots_delete_all", "{}"), R"({"removed":2})");
  EXPECT_EQ(call("scan_get", id1), "null");
}

// A root typed with a trailing or doubled separator is kept as the system names it: node
// paths hold no "//", and scans of "<root>/" and "<root with doubled separators>" are one
// folder to scan_diff (it used to call every item of the other one new).
TEST_F(ScanCommands, RootsAreKeptAsTheSystemNamesThem) {
  state_.scans.snapshot_folder = tmp_.path() + "/data/snapshots";
  bridge::CommandTable all;
  register_all(all, state_);
  tmp_.write("tree/sub/a.txt", "12345");
  const std::string first = scan(root_ + "/");
  const std::string got = call("scan_get", R"({"scanId":")" + first + "\"}");
  EXPECT_EQ(got.find("//"), std::string::npos) << got.substr(0, 300);
  EXPECT_EQ(parse(got)["rootPath"].GetString(), root_);
  std::string doubled;
  for (char c : root_) doubled += c == '/' ? std::string("//") : std::string(1, c);
  const std::string second = scan(doubled + "//");
  EXPECT_EQ(parse(call("scan_get", R"({"scanId":")" + second + "\"}"))["rootPath"].GetString(), root_);
  auto diff = parse(bridge::Dispatcher::run(*all.find("scan_diff"), R"({"request":{"baselineScanId":")" + first +
                                                                      R"(","currentScanId":")" + second +
                                                                      R"(","path":)" + jq(root_) + "}}")
                        .json);
  ASSERT_TRUE(diff.IsObject());
  ASSERT_EQ(diff["items"].Size(), 1u);
  EXPECT_STREQ(diff["items"][0]["name"].GetString(), "sub");
  EXPECT_STREQ(diff["items"][0]["change"].GetString(), "unchanged");
}

// Entries that carry a snapshot's name but are none (a FIFO, a link to /dev/zero): the scan
// shows no snapshot, scan_get answers at once that it is not held (null) instead of waiting
// on the FIFO or reading /dev/zero for ever, the privacy report counts only the real file,
// and "delete all" removes both entries themselves.
TEST_F(ScanCommands, OnlyRealSnapshotFilesAreShownOrReopened) {
  state_.scans.snapshot_folder = tmp_.path() + "/data/snapshots";
  bridge::CommandTable all;
  register_all(all, state_);
  tmp_.write("tree/a", "12");
  const std::string fifo_id = scan(root_);
  const std::string zero_id = scan(root_);
  const std::string kept = scan(root_);
  const std::string fifo = state_.scans.snapshot_folder + "/" + fifo_id + ".vsnap";
  const std::string zero = state_.scans.snapshot_folder + "/" + zero_id + ".vsnap";
  ASSERT_TRUE(fs::remove(fifo) && fs::remove(zero));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", zero);

  auto list = parse(call("scan_list"));
  ASSERT_TRUE(list.IsArray());
  for (const auto& row : list.GetArray()) {
    EXPECT_EQ(row["hasSnapshot"].GetBool(), std::string(row["scanId"].GetString()) == kept) << row["scanId"].GetString();
  }
  for (const std::string& id : {fifo_id, zero_id}) {
    auto pending = std::async(std::launch::async, [&] { return call("scan_get", R"({"scanId":")" + id + "\"}"); });
    if (pending.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      ADD_FAILURE() << "scan_get of " << id << " blocked";
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    EXPECT_EQ(pending.get(), "null");
  }
  auto privacy = parse(bridge::Dispatcher::run(*all.find("privacy_report"), "{}").json);
  EXPECT_EQ(privacy["snapshotCount"].GetUint64(), 1u);
  EXPECT_EQ(bridge::Dispatcher::run(*all.find("snapshots_delete_all"), "{}").json, R"({"removed":3})");
  EXPECT_FALSE(fs::exists(fs::symlink_status(fifo)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(zero)));
  EXPECT_TRUE(fs::exists("/dev/zero"));
}

// A snapshot that cannot be saved never fails the scan; turning snapshots off saves none.
TEST_F(ScanCommands, SnapshotFailureOrSettingLeavesTheScanComplete) {
  tmp_.write("tree/a", "12");
  tmp_.write("blocker", "a file where the snapshot folder should be");
  state_.scans.snapshot_folder = tmp_.path() + "/blocker/snapshots";
  const std::string id = scan(root_);
  auto got = parse(call("scan_get", R"({"scanId":")" + id + "\"}"));
  EXPECT_STREQ(got["status"].GetString(), "complete");
  ASSERT_TRUE(got["snapshotError"].IsString());
  EXPECT_EQ(std::string(got["snapshotError"].GetString()).rfind("The snapshot of this scan could not be saved: ", 0), 0u)
      << got["snapshotError"].GetString();

  state_.scans.snapshot_folder = tmp_.path() + "/data/snapshots";
  (*state_.settings.lock())->emplace().snapshots_enabled = false;
  const std::string off = scan(root_);
  EXPECT_TRUE(parse(call("scan_get", R"({"scanId":")" + off + "\"}"))["snapshotError"].IsNull());
  EXPECT_FALSE(fs::exists(state_.scans.snapshot_folder + "/" + off + ".vsnap"));
}

// Retention follows the history: a scan whose row is pruned loses its snapshot.
TEST_F(ScanCommands, SnapshotsFollowHistoryRetention) {
  state_.scans.snapshot_folder = tmp_.path() + "/data/snapshots";
  tmp_.write("tree/a", "12");
  const std::string old_id = scan(root_);
  ASSERT_TRUE(fs::exists(state_.scans.snapshot_folder + "/" + old_id + ".vsnap"));
  {
    // Fifty newer rows push the old scan's row out at the next history write.
    auto db = state_.database.lock();
    for (int k = 0; k < 50; ++k) {
      store::ScanHistoryRow row;
      row.scan_id = "scan-future-" + std::to_string(k);
      row.root_path = root_;
      row.root_name = "tree";
      row.started_at_ms = 4102444800000 + k;
      row.status = "complete";
      ASSERT_TRUE(store::upsert_scan_history(***db, row).ok());
    }
  }
  const std::string new_id = scan(root_);
  EXPECT_FALSE(fs::exists(state_.scans.snapshot_folder + "/" + old_id + ".vsnap"));
  EXPECT_TRUE(fs::exists(state_.scans.snapshot_folder + "/" + new_id + ".vsnap"));  // the newest stays
}

}  // namespace
}  // namespace varnolt::commands
