// The analysis family through the bridge's dispatch: argument decoding, gate texts and the
// JSON shapes (key order included) over small registered scans.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "analysis/analysis_fixture.h"
#include "bridge/dispatcher.h"
#include "bridge/json_writer.h"
#include "commands/commands.h"
#include "core/path_id.h"
#include "support/temp_dir.h"

namespace varnolt::commands {
namespace {

using analysis::testing::file_rec;
using analysis::testing::register_scan;
using varnolt::testing::TempDir;

// Refusals come back from the dispatcher as a JSON string, so expected error texts are wrapped
// with the same quoting the bridge uses.
std::string jq(const std::string& s) { return bridge::JsonWriter::quoted(s); }

// The scan is POSIX-style with root /home. Under ann it holds movie.mkv (300 bytes, modified 1000,
// 4096 on disk), a 20-byte "say \"hi\".txt" with no disk size, and an empty folder holding only an
// empty "deeper". A zero-byte symlink sits at the root. It is registered as s1, and the report
// expectations below are derived from these numbers.
class AnalysisCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The commands are bound to state_, which lives as long as table_, so every call sees the scan
    // registered just below.
    register_analysis_commands(table_, state_);
    scanner::RawScan raw("/home", PathStyle::kPosix);
    const uint32_t root = raw.add_root({});
    const uint32_t ann = raw.add_folder(root, "ann", {});
    raw.add_file(ann, "movie.mkv", file_rec(300, 1000, 4096));
    raw.add_file(ann, "say \"hi\".txt", file_rec(20, 2000));
    // Nesting "deeper" inside "empty" lets empty_folders_find report one folder with
    // nestedFolderCount 1 instead of two entries.
    raw.add_folder(raw.add_folder(ann, "empty", {}), "deeper", {});
    // The symlink flag makes this the third file record: it counts toward totals with 0 bytes and
    // shows isSymlink in the large-files listing.
    raw.add_file(root, "link", file_rec(0, 5, std::nullopt, scanner::record_flags::kSymlink));
    register_scan(state_.scans, "s1", std::move(raw));
  }
  // An unregistered name yields "no such command", which fails the comparison instead of crashing.
  // Only the json field of the dispatch result is compared.
  std::string call(const std::string& name, const std::string& body = "{}") {
    const bridge::Command* c = table_.find(name);
    if (!c) return "no such command";
    return bridge::Dispatcher::run(*c, body).json;
  }
  AppState state_;
  bridge::CommandTable table_;
};

TEST_F(AnalysisCommands, RefusalsCarryTheirTexts) {
  struct Case {
    std::string name, body, answer;
  };
  // The row without scanId and with limit 0 reports scanId, so scanId is validated before limit.
  // The not-found wording differs between commands, down to the final period. A rootPath that is
  // relative or absent from the scan is not found in every report.
  const std::vector<Case> cases = {
      {"list_large_files", "{}", jq("command list_large_files missing required key query")},
      {"list_large_files", R"({"query":{"scanId":"s1"}})",
       jq("Invalid argument: invalid args `query` for command `list_large_files`: missing field `minBytes`")},
      {"list_large_files", R"({"query":{"scanId":"bad id","minBytes":0}})",
       jq("Invalid argument: scanId is missing or malformed.")},
      {"list_large_files", R"({"query":{"minBytes":0,"limit":0}})",
       jq("Invalid argument: scanId is missing or malformed.")},
      {"list_large_files", R"({"query":{"scanId":"s1","minBytes":0,"limit":0}})",
       jq("Invalid argument: limit must be an integer from 1 through 1000.")},
      {"list_large_files", R"({"query":{"scanId":"nope","minBytes":0}})", jq("Not found: Unknown scan nope")},
      {"old_unused_find", R"({"query":{"scanId":"nope"}})", jq("Not found: Unknown scan nope.")},
      {"old_unused_find", R"({"query":{"scanId":"s1","rootPath":"ref:0123456789abcdef"}})",
       jq("Not found: That item is no longer in the scan. Rescan the drive to refresh the results.")},
      {"empty_folders_find", R"({"query":{"scanId":"s1","rootPath":"/home/bob"}})", jq("Not found: /home/bob")},
      // A scope that names nothing in the scan, absent or relative, is not found by every report.
      {"old_unused_find", R"({"query":{"scanId":"s1","rootPath":"/home/bob"}})", jq("Not found: /home/bob")},
      {"old_unused_find", R"({"query":{"scanId":"s1","rootPath":"home/ann"}})", jq("Not found: home/ann")},
      {"file_type_breakdown", R"({"query":{"scanId":"s1","rootPath":"/home/bob"}})", jq("Not found: /home/bob")},
      {"file_type_breakdown", R"({"query":{"scanId":"s1","rootPath":"home/ann"}})", jq("Not found: home/ann")},
      {"empty_folders_find", R"({"query":{"scanId":"s1","rootPath":"home/ann"}})", jq("Not found: home/ann")},
      {"user_storage_report", R"({"scanId":""})", jq("Invalid argument: scanId is missing or malformed.")},
      {"compare_scans", R"({"baselineScanId":"a b","currentScanId":"c d"})",
       jq("Invalid argument: baselineScanId is missing or malformed.")},
      {"compare_scans", R"({"baselineScanId":"s1","currentScanId":"x"})", jq("Not found: Current scan x not found.")},
      {"export_scan_csv", R"({"request":{"scanId":"s1","exportType":"ALL-FILES"}})",
       jq("Invalid argument: Unknown export type 'ALL-FILES'.")},
      // A download link is offered only for an export that can start.
      {"export_scan_csv_link", R"({"request":{"scanId":"s1","exportType":"ALL-FILES"}})",
       jq("Invalid argument: Unknown export type 'ALL-FILES'.")},
      {"export_scan_csv_link", R"({"request":{"scanId":"nope","exportType":"all-files"}})",
       jq("Not found: Unknown scan nope.")},
      {"file_details", R"({"path":"/a\nb"})",
       jq("Invalid argument: path is too long or contains unsupported control characters.")},
      {"file_details", R"({"path":"relative/x"})", jq("Invalid argument: Not an absolute filesystem path: relative/x")},
      {"storage_breakdown", R"({"driveId":"C:"})",
       jq("Invalid argument: driveId must be the mount point of a listed drive, such as /.")},
      {"storage_breakdown", R"({"driveId":5})",
       jq("Invalid argument: invalid args `driveId` for command `storage_breakdown`: invalid type: integer `5`, "
          "expected a string")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.body);
    EXPECT_EQ(call(c.name, c.body), c.answer);
  }
}

// The link answer carries a 32-character ticket. Taking it yields a download whose streamed text,
// once quoted, equals the direct export_scan_csv answer. Taking it again yields nothing.
TEST_F(AnalysisCommands, ExportLinkTicketStreamsTheSameTextOnce) {
  const std::string answer = call("export_scan_csv_link", R"({"request":{"scanId":"s1","exportType":"all-files"}})");
  const std::string prefix = R"({"url":"/api/download/)";
  ASSERT_EQ(answer.rfind(prefix, 0), 0u) << answer;
  // The ticket length is fixed at 32, so the closing `"}` must follow immediately.
  const std::string ticket = answer.substr(prefix.size(), 32);
  EXPECT_EQ(answer.substr(prefix.size() + 32), R"("})");
  auto download = state_.downloads.take(ticket);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->content_type, "text/csv; charset=utf-8");
  std::string streamed;
  // The block callback returns true to ask for further blocks, and the whole text accumulates in
  // streamed.
  ASSERT_TRUE(download
                  ->writer([&](std::string_view block) {
                    streamed.append(block);
                    return true;
                  })
                  .ok());
  EXPECT_EQ(bridge::JsonWriter::quoted(streamed),
            call("export_scan_csv", R"({"request":{"scanId":"s1","exportType":"all-files"}})"));
  EXPECT_FALSE(state_.downloads.take(ticket));
}

// Key order is part of the contract, so whole strings are compared. A limit of 2 keeps the two
// largest files, yet total counts all 3 file records and totalBytes is 300 + 20 + 0 = 320.
TEST_F(AnalysisCommands, ReportShapes) {
  EXPECT_EQ(call("list_large_files", R"({"query":{"scanId":"s1","minBytes":0,"limit":2}})"),
            R"({"items":[{"path":"/home/ann/movie.mkv","name":"movie.mkv","sizeBytes":300,"diskSizeBytes":4096,)"
            R"("modifiedAt":1000,"extension":"mkv","category":"media"},)"
            R"({"path":"/home/ann/say \"hi\".txt","name":"say \"hi\".txt","sizeBytes":20,"diskSizeBytes":null,)"
            R"("modifiedAt":2000,"extension":"txt","category":"documents"}],"total":3,"totalBytes":320,"offset":0,"limit":2})");
  // Offset 2 skips the two regular files and reaches the symlink, which is categorised as other.
  EXPECT_NE(call("list_large_files", R"({"query":{"scanId":"s1","minBytes":0,"offset":2}})")
                .find(R"("category":"other","isSymlink":true})"),
            std::string::npos);

  // A scope can be given as "ref:" plus the path id instead of a plain path.
  const std::string ref = "ref:" + path_id("/home/ann");
  const std::string old = call("old_unused_find", R"({"query":{"scanId":"s1","months":1,"rootPath":")" + ref + "\"}}");
  EXPECT_EQ(old.rfind(R"({"files":[{"id":")" + path_id("/home/ann/movie.mkv") + R"(","path":"/home/ann/movie.mkv",)", 0), 0u);
  // Only the two files under /home/ann fall within the ref scope, so consideredFileCount is 2.
  EXPECT_NE(old.find(R"("consideredFileCount":2,"truncated":false,"cutoffAt":)"), std::string::npos);

  EXPECT_EQ(call("empty_folders_find", R"({"query":{"scanId":"s1"}})"),
            R"([{"path":"/home/ann/empty","name":"empty","nestedFolderCount":1,"modifiedAt":null}])");
  // With limit 1 only mkv is listed. Its percentage is 300 / 320 = 93.75 %, shown as 93.8.
  EXPECT_EQ(call("file_type_breakdown", R"({"query":{"scanId":"s1","limit":1}})"),
            R"({"groups":[{"extension":"mkv","category":"media","fileCount":1,"sizeBytes":300,"percentage":93.8}],)"
            R"("truncated":false})");
  // The drive id is derived from the scan root /home. ann's two folders are empty and deeper, and
  // the top folders list the empty one at 0 bytes.
  EXPECT_EQ(call("user_storage_report", R"({"scanId":"s1"})"),
            R"({"driveId":"home","users":[{"username":"ann","userPath":"/home/ann","totalBytes":320,)"
            R"("diskSizeBytes":null,"fileCount":2,"folderCount":2,"categories":{"documents":20,"media":300},)"
            R"("topFolders":[{"name":"empty","path":"/home/ann/empty","sizeBytes":0}]}],"totalAttributedBytes":320})");
  // Comparing a scan with itself must give zero in every delta and empty growing and reclaimed
  // lists.
  const std::string cmp = call("compare_scans", R"({"baselineScanId":"s1","currentScanId":"s1"})");
  EXPECT_NE(
      cmp.find(R"("bytesDelta":0,"filesDelta":0,"foldersDelta":0,"filesAdded":0,"filesRemoved":0,"filesChanged":0,)"
               R"("foldersAdded":0,"foldersRemoved":0,"comparedPath":"/home","categoryDeltas":{"documents":0,)"
               R"("media":0,"other":0},"growingFolders":[],"reclaimedFolders":[]})"),
      std::string::npos);
}

TEST_F(AnalysisCommands, CsvAnswerIsOneJsonStringWithDuplicateRows) {
  rapidjson::Document d;
  // The fixture's files produce no large-files rows, so the answer is only the quoted header line.
  const std::string answer = call("export_scan_csv", R"({"request":{"scanId":"s1","exportType":"large-files"}})");
  d.Parse(answer.c_str());
  ASSERT_TRUE(d.IsString()) << answer;
  EXPECT_EQ(std::string(d.GetString()),
            "\"Path\",\"Name\",\"Extension\",\"Category\",\"Size (Bytes)\",\"Allocated Size (Bytes)\","
            "\"Modified Time (ms)\",\"Cloud Status\"\n");

  duplicates::DuplicateReport report;
  report.report_id = "r1";
  report.scan_id = "s1";
  report.status = duplicates::ReportStatus::kComplete;
  duplicates::DuplicateGroup g;
  g.group_id = "grp-300-ab";
  g.hash = "ab";
  g.reclaimable_bytes = 300;
  // The second copy's path contains a comma, so the expectation checks that text fields are
  // quoted. Each copy becomes its own row, repeating the group's id, hash and reclaimable bytes.
  g.copies = {{"/home/ann/movie.mkv", "movie.mkv", 300, std::nullopt, true}, {"/home/b,c", "b,c", 300, std::nullopt, false}};
  report.groups.push_back(g);
  (*state_.duplicates.reports.lock().value())["r1"] = report;
  d.Parse(call("export_scan_csv", R"({"request":{"scanId":"s1","exportType":"duplicates"}})").c_str());
  ASSERT_TRUE(d.IsString());
  EXPECT_EQ(std::string(d.GetString()),
            "\"Group ID\",\"Hash\",\"Reclaimable Bytes\",\"File Path\",\"File Size\"\n"
            "\"grp-300-ab\",\"ab\",300,\"/home/ann/movie.mkv\",300\n"
            "\"grp-300-ab\",\"ab\",300,\"/home/b,c\",300\n");
}

TEST_F(AnalysisCommands, FileDetailsShape) {
  TempDir dir;
  const std::string file = dir.write("a/Notes.MD", "hello");
  const std::string answer = call("file_details", "{\"path\":" + jq(file) + "}");
  rapidjson::Document d;
  d.Parse(answer.c_str());
  ASSERT_TRUE(d.IsObject()) << answer;
  std::vector<std::string> keys;
  for (auto it = d.MemberBegin(); it != d.MemberEnd(); ++it) keys.emplace_back(it->name.GetString());
  // The member order of the file details object is fixed, and all 18 keys appear even when their
  // values are null.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "kind", "sizeBytes", "diskSizeBytes", "fileCount",
                                            "folderCount", "createdAt", "modifiedAt", "accessedAt", "extension",
                                            "category", "isSymlink", "isJunction", "isCloudPlaceholder", "cloudStatus",
                                            "isReadOnly", "parentPath"}));
  EXPECT_STREQ(d["kind"].GetString(), "file");
  EXPECT_EQ(d["sizeBytes"].GetUint64(), 5u);
  // The extension is lower-cased from "Notes.MD", and the size is the 5 bytes of "hello".
  EXPECT_STREQ(d["extension"].GetString(), "md");
  EXPECT_TRUE(d["cloudStatus"].IsNull());
  // A missing path is refused with its full path after "Not found: ".
  EXPECT_EQ(call("file_details", "{\"path\":" + jq(dir.path() + "/a/none") + "}"),
            jq("Not found: " + dir.path() + "/a/none"));
}

// The root drive comes first and is the only system drive. Its total must equal df's figure for /,
// and usedBytes is total minus free.
TEST_F(AnalysisCommands, DrivesOnThisMachineListTheRootFirstWithItsTrueSize) {
  rapidjson::Document d;
  const std::string answer = call("list_drives");
  d.Parse(answer.c_str());
  ASSERT_TRUE(d.IsArray() && d.Size() > 0) << answer;
  const auto& root = d[0];
  EXPECT_STREQ(root["id"].GetString(), "/");
  EXPECT_STREQ(root["path"].GetString(), "/");
  EXPECT_TRUE(root["isSystemDrive"].GetBool());
  EXPECT_FALSE(root["isDisconnected"].GetBool());
  for (rapidjson::SizeType i = 1; i < d.Size(); ++i) EXPECT_FALSE(d[i]["isSystemDrive"].GetBool());
  // df's size column is the same statvfs product (blocks × fragment size).
  std::string df;
  ASSERT_EQ(varnolt::testing::run_command("df -B1 --output=size /", &df), 0);
  // df prints a header line and then the size. stoull skips the leading spaces and stops at the
  // newline.
  const std::string size = df.substr(df.find('\n') + 1);
  EXPECT_EQ(root["totalBytes"].GetUint64(), std::stoull(size));
  EXPECT_EQ(root["usedBytes"].GetUint64(), root["totalBytes"].GetUint64() - root["freeBytes"].GetUint64());

  // The drive id " / " is trimmed to "/" before it is matched against the listed drives.
  d.Parse(call("storage_breakdown", R"({"driveId":" / "})").c_str());
  ASSERT_TRUE(d.IsObject());
  EXPECT_STREQ(d["driveId"].GetString(), "/");
  EXPECT_EQ(d["totalDriveBytes"].GetUint64(), std::stoull(size));
  ASSERT_TRUE(d["items"].IsArray());
  // Breakdown items come in a fixed order: the first is the recycle-bin entry, and the third is
  // reported as unsupported on this platform.
  EXPECT_STREQ(d["items"][0]["id"].GetString(), "recycle-bin");
  EXPECT_STREQ(d["items"][2]["status"].GetString(), "unsupported");
  EXPECT_EQ(d["notes"].Size(), 1u);
}

}  // namespace
}  // namespace varnolt::commands
