// The duplicate family through the bridge's dispatch: argument texts, the report record
// and progress payload as JSON, one search at a time, cancel and byte verification.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/json_writer.h"
#include "commands/commands.h"
#include "core/path_id.h"
#include "duplicates/tree_index.h"
#include "support/temp_dir.h"

namespace varnolt::commands {
namespace {

using varnolt::testing::pattern;
using varnolt::testing::TempDir;

// The bridge answers errors as JSON string literals, so expected texts are quoted with the same
// writer before they are compared.
std::string jq(const std::string& s) { return bridge::JsonWriter::quoted(s); }

// Records duplicate progress events; optionally holds the first one until released.
class HoldingSink : public bridge::EventSink {
 public:
  // Records only duplicate progress payloads, wakes any waiter, then blocks the emitting thread
  // while hold_ is set; blocking the search's own thread keeps its report in the running state
  // until release().
  void emit(std::string_view name, std::string payload) override {
    std::unique_lock<std::mutex> l(mu_);
    if (name == bridge::kDuplicatesProgressEvent) payloads_.push_back(std::move(payload));
    cv_.notify_all();
    // The wait gives up mu_ while blocked, so wait_event(), payloads() and release() can still
    // run; every event emitted while held stops here, not only the first.
    cv_.wait(l, [&] { return !hold_; });
  }
  void hold() {
    std::lock_guard<std::mutex> l(mu_);
    hold_ = true;
  }
  // Returns false if no progress payload was recorded within 20 seconds; the tests assert on it so
  // a silent search fails fast instead of hanging.
  bool wait_event() {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(20), [&] { return !payloads_.empty(); });
  }
  void release() {
    std::lock_guard<std::mutex> l(mu_);
    hold_ = false;
    // Wakes emitters parked in emit(); without the notify they would stay asleep even though hold_
    // is now false.
    cv_.notify_all();
  }
  // Hands back a copy taken under the lock, so the caller can read it while the search is still
  // emitting.
  std::vector<std::string> payloads() {
    std::lock_guard<std::mutex> l(mu_);
    return payloads_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> payloads_;
  // False by default, so emit() never blocks unless a test calls hold().
  bool hold_ = false;
};

class DuplicatesCommands : public ::testing::Test {
 protected:
  // The sink and pool are attached to the state before the commands are registered; a1/a2 share
  // one 5000-byte content and b1/b2 another 7000-byte one, giving exactly two duplicate groups.
  void SetUp() override {
    state_.events = &sink_;
    state_.pool = &pool_;
    register_duplicates_commands(table_, state_);
    const std::string data = pattern(5000, 1);
    a1_ = tmp_.write("tree/a1.bin", data);
    a2_ = tmp_.write("tree/sub/a2.bin", data);
    b1_ = tmp_.write("tree/b1.bin", pattern(7000, 2));
    b2_ = tmp_.write("tree/b2.bin", pattern(7000, 2));
    // A fixed mtime makes modifiedAt predictable: 1700000000 seconds is reported as 1700000000000
    // milliseconds.
    for (const auto& p : {a1_, a2_, b1_, b2_}) testing::set_mtime(p, 1700000000);
    scanner::ScanEntry e;
    e.scan_id = "scan-1";
    // The registered scan covers only the tree folder, and its index is built from what was just
    // written to disk.
    e.root_path = tmp_.path() + "/tree";
    e.index = std::make_shared<SharedGuarded<scanner::ScanIndex>>(scanner::kIndexPoisonedText,
                                                                  testing::index_of(e.root_path));
    (*state_.scans.registry.lock())->emplace("scan-1", std::move(e));
  }
  // Releases the sink first so no worker stays blocked in emit() while shutdown runs.
  void TearDown() override {
    sink_.release();
    shutdown(state_);
  }

  // The sentinel text can never equal a JSON answer, so a misspelt command name fails the
  // comparison rather than passing.
  std::string call(const std::string& name, const std::string& body = "{}") {
    const bridge::Command* c = table_.find(name);
    if (!c) return "no such command";
    return bridge::Dispatcher::run(*c, body).json;
  }
  // Wraps the options object as the single required key of find_duplicates.
  std::string find(const std::string& options) { return call("find_duplicates", R"({"options":)" + options + "}"); }
  // The report once it is no longer running.
  std::string wait_report(const std::string& id_json) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string r;
    do {
      r = call("duplicates_get", R"({"reportId":)" + id_json + "}");
      // A plain text search of the answer is enough here; the full record is parsed only where its
      // fields are checked.
      if (r.find(R"("status":"running")") == std::string::npos) return r;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "the search did not end: " << r;
    return r;
  }
  std::string verify(const std::string& a, const std::string& b) {
    return call("verify_duplicates", R"({"pathA":)" + jq(a) + R"(,"pathB":)" + jq(b) + "}");
  }

  TempDir tmp_;
  std::string a1_, a2_, b1_, b2_;
  AppState state_;
  HoldingSink sink_;
  bridge::TaskPool pool_{2, [](const std::string&, const std::string&) {}};
  bridge::CommandTable table_;
};

// Each case breaks exactly one option rule, and the answer must be that rule's text.
TEST_F(DuplicatesCommands, FindRefusesBadOptionsWithTheirTexts) {
  std::string many_paths = "[";
  // The comma goes before every entry but the first; 129 entries is one over the 128 allowed, and
  // the 65 extensions below are one over 64.
  for (int i = 0; i < 129; ++i) many_paths += std::string(i ? "," : "") + "\"/x\"";
  many_paths += "]";
  std::string many_ext = "[";
  for (int i = 0; i < 65; ++i) many_ext += std::string(i ? "," : "") + "\"jpg\"";
  many_ext += "]";
  struct Case {
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"{}", "command find_duplicates missing required key options"},
      {R"({"options":{"scanId":"a b"}})", "Invalid argument: scanId is missing or malformed."},
      {R"({"options":{}})", "Invalid argument: scanId is missing or malformed."},
      {R"({"options":{"scanId":"scan-1","excludePaths":)" + many_paths + "}}",
       "Invalid argument: At most 128 excluded paths are allowed."},
      {R"({"options":{"scanId":"scan-1","excludePaths":["/a\nb"]}})",
       "Invalid argument: excluded path is too long or contains unsupported control characters."},
      {R"({"options":{"scanId":"scan-1","extensions":)" + many_ext + "}}",
       "Invalid argument: At most 64 extension filters are allowed."},
      {R"({"options":{"scanId":"scan-1","extensions":["j.pg"]}})",
       "Invalid argument: An extension filter is malformed."},
      {R"({"options":{"scanId":"scan-1","minBytes":6000000000}})",
       "Invalid argument: minBytes cannot exceed the effective 5 GB duplicate-file limit."},
      {R"({"options":{"scanId":"scan-1","excludePaths":["ref:00000000000000ff"]}})",
       "Not found: That item is no longer in the scan. Rescan the drive to refresh the results."},
      {R"({"options":{"scanId":"scan-1","excludePaths":["/data/d/e/.."]}})",
       "Invalid argument: Excluded paths cannot contain . or .. components."},
      {R"({"options":{"scanId":"scan-2"}})", "Not found: Unknown scan scan-2"},
      {R"({"options":{"scanId":"scan-1","algorithm":"md5"}})",
       "Invalid argument: invalid args `options` for command `find_duplicates`: unknown variant `md5`, expected "
       "`sha256`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 120));
    // The error text is compared as the quoted JSON string the dispatcher returns.
    EXPECT_EQ(call("find_duplicates", c.body), jq(c.error));
  }
}

// The sink is held first so the search stops at its first progress event and can be observed while
// running.
TEST_F(DuplicatesCommands, FindAnswersAnIdAtOnceAndTheReportArrivesAsJson) {
  sink_.hold();
  std::string id = find(R"({"scanId":"scan-1","minBytes":1024,"maxBytes":0,"excludePaths":[],"extensions":[]})");
  // rfind at position 0 checks the answer starts with a quoted "dup- id, i.e. find returns the id
  // as a JSON string at once.
  ASSERT_EQ(id.rfind("\"dup-", 0), 0u) << id;
  ASSERT_TRUE(sink_.wait_event());
  // The id is already JSON-quoted, so it is pasted into the body as is.
  std::string running = call("duplicates_get", R"({"reportId":)" + id + "}");
  // While held at the first event, the report has no groups, zero counters, a null finishedAt and
  // no errors.
  EXPECT_NE(running.find(R"("finishedAt":null,"status":"running","algorithm":"sha256","groups":[],)"
                         R"("candidateGroups":0,"totalGroups":0,"totalCopies":0,"totalReclaimableBytes":0,)"
                         R"("hashedBytes":0,"filesHashed":0,"skippedLargeFiles":0,"skippedLargeBytes":0,"errors":[]})"),
            std::string::npos)
      << running;
  // Only one search may run at a time, so a second find is refused while the first is held.
  EXPECT_EQ(find(R"({"scanId":"scan-1"})"), jq("Invalid argument: Duplicate detection is already running."));
  sink_.release();

  std::string report = wait_report(id);
  rapidjson::Document d;
  d.Parse(report.c_str());
  ASSERT_TRUE(d.IsObject()) << report;
  // Member names are collected in document order to check the report's key order, not just its
  // keys.
  std::vector<std::string> keys;
  for (auto it = d.MemberBegin(); it != d.MemberEnd(); ++it) keys.emplace_back(it->name.GetString());
  EXPECT_EQ(keys, (std::vector<std::string>{"reportId", "scanId", "startedAt", "finishedAt", "status", "algorithm",
                                            "groups", "candidateGroups", "totalGroups", "totalCopies",
                                            "totalReclaimableBytes", "hashedBytes", "filesHashed",
                                            "skippedLargeFiles", "skippedLargeBytes", "errors"}));
  EXPECT_STREQ(d["status"].GetString(), "complete");
  EXPECT_EQ(d["totalGroups"].GetUint64(), 2u);
  // Each group keeps one copy, so the reclaimable total is 5000 + 7000 = 12000 bytes.
  EXPECT_EQ(d["totalReclaimableBytes"].GetUint64(), 12000u);
  // The 7000-byte group comes first, ahead of the 5000-byte group.
  const auto& g = d["groups"][0];
  EXPECT_EQ(g["sizeBytes"].GetUint64(), 7000u);
  std::string hash = g["hash"].GetString();
  // A group id is "grp-", the size in bytes, "-", and the group's hash.
  EXPECT_EQ(std::string(g["groupId"].GetString()), "grp-7000-" + hash);
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> w(buf);
  // Serialises one copy compactly so its whole JSON text, including key order, can be compared.
  d["groups"][1]["copies"][1].Accept(w);
  EXPECT_EQ(std::string(buf.GetString()), R"({"path":)" + jq(a2_) +
                                              R"(,"name":"a2.bin","sizeBytes":5000,"modifiedAt":1700000000000,)"
                                              R"("isSuggestedOriginal":false})");
  // The first copy of the group is the suggested original; the second copy, a2, is not.
  EXPECT_TRUE(d["groups"][1]["copies"][0]["isSuggestedOriginal"].GetBool());

  auto events = sink_.payloads();
  ASSERT_GE(events.size(), 2u);
  // elapsedMs varies between runs, so the expected text takes its tail from the actual payload; 12
  // is the length of the "elapsedMs": key including quotes and colon.
  EXPECT_EQ(events[0], R"({"reportId":)" + id +
                           R"(,"phase":"grouping","filesHashed":0,"bytesHashed":0,"candidateGroups":0,)"
                           R"("groupsFound":0,"elapsedMs":)" +
                           events[0].substr(events[0].find("\"elapsedMs\":") + 12));
  // No remaining time is estimated at the first event.
  EXPECT_NE(events[0].find(R"(,"etaMs":null})"), std::string::npos);
  // By the second event grouping has found both candidate groups before any hashing starts.
  EXPECT_NE(events[1].find(R"("phase":"grouping","filesHashed":0,"bytesHashed":0,"candidateGroups":2,)"),
            std::string::npos);

  // A new search discards the previous report.
  std::string next = find(R"({"scanId":"scan-1"})");
  // Once the new search has finished, the old report id answers null rather than an error.
  wait_report(next);
  EXPECT_EQ(call("duplicates_get", R"({"reportId":)" + id + "}"), "null");
}

// A well-formed but unknown id answers null from get but not found from cancel; malformed ids are
// refused by both.
TEST_F(DuplicatesCommands, GetAndCancelCheckTheirIds) {
  EXPECT_EQ(call("duplicates_get", R"({"reportId":"dup-1-1"})"), "null");
  EXPECT_EQ(call("duplicates_get", R"({"reportId":"dup 1"})"), jq("Invalid argument: reportId is missing or malformed."));
  EXPECT_EQ(call("duplicates_cancel", R"({"reportId":"dup-9-9"})"), jq("Not found: Unknown duplicate report dup-9-9"));
  EXPECT_EQ(call("duplicates_cancel", R"({"reportId":""})"), jq("Invalid argument: reportId is missing or malformed."));

  sink_.hold();
  std::string id = find(R"({"scanId":"scan-1"})");
  ASSERT_TRUE(sink_.wait_event());
  // Cancelling the held search answers null; the cancelled status shows only after release lets it
  // reach its end.
  EXPECT_EQ(call("duplicates_cancel", R"({"reportId":)" + id + "}"), "null");
  sink_.release();
  std::string report = wait_report(id);
  EXPECT_NE(report.find(R"("status":"cancelled")"), std::string::npos) << report;
}

TEST_F(DuplicatesCommands, VerifyComparesOnlyCopiesOfOneFinishedGroup) {
  const std::string same_group = jq("Invalid argument: Only two files in the same completed duplicate group can be byte-verified.");
  // With no finished report, even two real identical files are refused.
  EXPECT_EQ(verify(a1_, a2_), same_group);  // no report yet
  wait_report(find(R"({"scanId":"scan-1"})"));

  EXPECT_EQ(verify(a1_, a2_), R"({"equal":true,"bytesCompared":5000,"firstDifferenceOffset":null})");
  // A reference resolves through the registered scan.
  EXPECT_EQ(verify("ref:" + path_id(a2_), a1_), R"({"equal":true,"bytesCompared":5000,"firstDifferenceOffset":null})");
  // a1 and b1 are both in finished groups, but in different ones, so they cannot be compared.
  EXPECT_EQ(verify(a1_, b1_), same_group);
  EXPECT_EQ(verify(a1_, a1_), jq("Invalid argument: Choose two different files to compare."));
  EXPECT_EQ(verify("rel/a", a1_), jq("Invalid argument: Not an absolute filesystem path: rel/a"));
  EXPECT_EQ(verify(a1_, "/x\n"), jq("Invalid argument: pathB is too long or contains unsupported control characters."));
  EXPECT_EQ(call("verify_duplicates", R"({"pathA":"/x"})"),
            jq("command verify_duplicates missing required key pathB"));

  // Appending one byte makes b2 7001 bytes, so 7000 bytes compare equal and the first difference
  // is at offset 7000, where b1 ends.
  std::ofstream(b2_, std::ios::app) << "+";
  EXPECT_EQ(verify(b1_, b2_), R"({"equal":false,"bytesCompared":7000,"firstDifferenceOffset":7000})");
  std::filesystem::remove(b2_);
  // A missing file answers not found with its path, even though it was in the finished group.
  EXPECT_EQ(verify(b1_, b2_), jq("Not found: " + b2_));
}

}  // namespace
}  // namespace varnolt::commands
