// The search family through the bridge's own dispatch: JSON in, JSON or error text out.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bridge/dispatcher.h"
#include "bridge/json_writer.h"
#include "commands/commands.h"
#include "scanner/raw_scan.h"
#include "scanner/scan_registry.h"
#include "store/database.h"
#include "support/temp_dir.h"

namespace varnolt::commands {
namespace {

// Wraps text as a JSON string literal, so an expected refusal can be compared with the quoted
// display text that the dispatcher returns for an error.
std::string quoted(const std::string& text) { return bridge::JsonWriter::quoted(text); }

class SearchCommands : public ::testing::Test {
 protected:
  // Only the search family is registered, against a state with no database and no scans; tests add
  // those through open_database and register_scan before the calls that need them.
  void SetUp() override { register_search_commands(table_, state_); }

  // An unknown name returns plain text instead of dereferencing null, so the expectation fails
  // visibly. Every search command is also checked to run inline, and the returned json holds
  // either the answer or the quoted error text.
  std::string call(const std::string& name, const std::string& body = "{}") {
    const bridge::Command* command = table_.find(name);
    if (command == nullptr) return "no such command " + name;
    EXPECT_EQ(command->mode, bridge::Mode::kInline) << name;
    return bridge::Dispatcher::run(*command, body).json;
  }

  // A fatal assertion here ends only this helper, not the calling test, so later checks in that
  // test still run against whatever state remains.
  void open_database() {
    auto db = store::open_database(tmp_.path());
    ASSERT_TRUE(db.ok());
    (*state_.database.lock())->emplace(std::move(db).value());
  }

  // /r: a.MP4 (300 B, modified 2024-01-02), Downloads/setup.exe (40 B), notes (5 B)
  void register_scan() {
    // POSIX style joins names with '/', which gives result paths such as "/r/a.MP4" and
    // "/r/Downloads/setup.exe".
    scanner::RawScan raw("/r", PathStyle::kPosix);
    uint32_t root = raw.add_root({});
    scanner::FileRecord video;
    video.size_bytes = 300;
    // This is the only file given a modified time, and the answer echoes it as modifiedAt; the
    // other two report null.
    video.modified_at_ms = 1704153600000;
    raw.add_file(root, "a.MP4", video);
    scanner::FileRecord setup;
    setup.size_bytes = 40;
    // setup.exe is placed under the Downloads folder rather than the root; the expected answers
    // list it with category "downloads", beside "media" for a.MP4 and "other" for the
    // extensionless notes.
    raw.add_file(raw.add_folder(root, "Downloads", {}), "setup.exe", setup);
    scanner::FileRecord notes;
    notes.size_bytes = 5;
    raw.add_file(root, "notes", notes);
    scanner::ScanEntry entry;
    entry.scan_id = "scan-1";
    entry.root_path = "/r";
    // ScanIndex::build consumes the raw scan. The entry is keyed "scan-1", the scanId the queries
    // name; a query for "gone" finds no entry and gets Not found.
    entry.index = std::make_shared<SharedGuarded<scanner::ScanIndex>>(scanner::kIndexPoisonedText,
                                                                      scanner::ScanIndex::build(std::move(raw)));
    (*state_.scans.registry.lock())->emplace("scan-1", std::move(entry));
  }

  varnolt::testing::TempDir tmp_;
  AppState state_;
  bridge::CommandTable table_;
};

// With no conditions all three files match: total 3 and totalBytes 300+40+5 = 345, with the
// default limit of 200. The extension comes back lower-cased ("mp4" from "a.MP4"), and the file
// without a dot gets a null extension.
TEST_F(SearchCommands, SuperSearchAnswersOnePageWithCategories) {
  register_scan();
  EXPECT_EQ(call("super_search", R"({"query":{"scanId":"scan-1"}})"),
            R"({"total":3,"totalBytes":345,"offset":0,"limit":200,"items":[)"
            R"({"path":"/r/a.MP4","name":"a.MP4","sizeBytes":300,"modifiedAt":1704153600000,"createdAt":null,"extension":"mp4","category":"media"},)"
            R"({"path":"/r/Downloads/setup.exe","name":"setup.exe","sizeBytes":40,"modifiedAt":null,"createdAt":null,"extension":"exe","category":"downloads"},)"
            R"({"path":"/r/notes","name":"notes","sizeBytes":5,"modifiedAt":null,"createdAt":null,"extension":null,"category":"other"}]})");
  // OR takes the union of the conditions: category downloads matches setup.exe, and extension not
  // mp4 matches setup.exe and notes, so total is 2 and bytes are 40+5 = 45. Sorted by name, notes
  // comes before setup.exe, so offset 1 with limit 1 returns only setup.exe; the totals still
  // count every match.
  EXPECT_EQ(call("super_search", R"({"query":{"scanId":"scan-1","combinator":"OR","sort":"name-asc","offset":1,"limit":1,)"
                                 R"("conditions":[{"field":"category","operator":"equals","value":"downloads"},)"
                                 R"({"field":"extension","operator":"notEquals","value":"mp4","valueTo":null}]}})"),
            R"({"total":2,"totalBytes":45,"offset":1,"limit":1,"items":[)"
            R"({"path":"/r/Downloads/setup.exe","name":"setup.exe","sizeBytes":40,"modifiedAt":null,"createdAt":null,"extension":"exe","category":"downloads"}]})");
}

TEST_F(SearchCommands, SuperSearchRefusalsCarryTheirKindPrefix) {
  register_scan();
  struct Case {
    std::string body, expected;
  };
  // Failures to decode the query argument carry this prefix, while a missing top-level key gets
  // its own unprefixed text.
  const std::string shape = "Invalid argument: invalid args `query` for command `super_search`: ";
  // Limit is refused on both sides of 1 through 1000. A malformed regex is reported with the
  // parser's message, and an unknown scanId gets the Not found kind instead of Invalid argument.
  for (const auto& c : std::vector<Case>{
           {R"({})", "command super_search missing required key query"},
           {R"({"query":{"limit":5}})", shape + "missing field `scanId`"},
           {R"({"query":{"scanId":"scan-1","conditions":[{"field":"name","operator":"contains"}]}})",
            shape + "missing field `value`"},
           {R"({"query":{"scanId":"scan-1","conditions":{}}})", shape + "invalid type: map, expected a sequence"},
           {R"({"query":{"scanId":"scan-1","limit":0}})", "Invalid argument: limit must be an integer from 1 through 1000."},
           {R"({"query":{"scanId":"scan-1","limit":1001}})", "Invalid argument: limit must be an integer from 1 through 1000."},
           {R"({"query":{"scanId":"scan-1","sort":"largest"}})", "Invalid argument: Unsupported search sort."},
           {R"({"query":{"scanId":"scan-1","conditions":[{"field":"name","operator":"regex","value":"a{2,1}"}]}})",
            "Invalid argument: That regular expression is not valid: invalid repetition size: {2,1}"},
           {R"({"query":{"scanId":"gone"}})", "Not found: Unknown scan gone."},
       }) {
    SCOPED_TRACE(c.body);
    // Each refusal arrives as a JSON string that keeps its kind prefix.
    EXPECT_EQ(call("super_search", c.body), quoted(c.expected));
  }
}

TEST_F(SearchCommands, CapabilitiesListFieldsOperatorsAndGroups) {
  std::string caps = call("search_capabilities");
  // Only the text before extensionGroups is compared exactly; the groups are then checked one at a
  // time by substring search.
  EXPECT_EQ(caps.substr(0, caps.find(R"(,"extensionGroups")")),
            R"({"fields":["name","extension","size","modified","created","category"],"fieldOperators":{)"
            R"("name":["contains","equals","notEquals","regex","wildcard"],)"
            R"("extension":["equals","notEquals","contains","inGroup"],)"
            R"("size":["greaterThan","greaterOrEqual","lessThan","lessOrEqual","equals"],)"
            R"("modified":["between","greaterThan","greaterOrEqual","lessThan","lessOrEqual","equals"],)"
            R"("created":["between","greaterThan","greaterOrEqual","lessThan","lessOrEqual","equals"],)"
            R"("category":["equals","notEquals","contains"]},)"
            R"("operators":["contains","equals","notEquals","greaterThan","greaterOrEqual","lessThan","lessOrEqual","between","regex","wildcard","inGroup"],)"
            R"("combinators":["and","or"])");
  EXPECT_NE(caps.find(R"({"id":"disk-images","label":"Disk images","extensions":["iso","img","vmdk","vhd","vhdx","wim"]})"),
            std::string::npos);
}

TEST_F(SearchCommands, PresetsRoundTripAndUnavailableDatabase) {
  // No database has been opened yet, so each preset command gives unavailable text that names its
  // own action (loaded, deleted, saved).
  EXPECT_EQ(call("search_presets_list"),
            quoted("Database error: The local database is unavailable; search presets cannot be loaded."));
  EXPECT_EQ(call("search_presets_delete", R"({"id":"p1"})"),
            quoted("Database error: The local database is unavailable; search presets cannot be deleted."));
  // The name is padded with spaces and the combinator is "any"; the stored form trims the name to
  // "Big videos", writes "or", keeps createdAt 42 and moves it after conditions.
  const std::string save =
      R"({"preset":{"id":"preset-1","name":" Big videos ","combinator":"any","createdAt":42,)"
      R"("conditions":[{"field":"ext","operator":"inGroup","value":"video"},)"
      R"({"field":"modified","operator":"between","value":"2024-01-01","valueTo":"2024-02-01"}]}})";
  EXPECT_EQ(call("search_presets_save", save),
            quoted("Database error: The local database is unavailable; search presets cannot be saved."));

  open_database();
  const std::string stored =
      R"([{"id":"preset-1","name":"Big videos","combinator":"or","conditions":[)"
      R"({"field":"ext","operator":"inGroup","value":"video"},)"
      R"({"field":"modified","operator":"between","value":"2024-01-01","valueTo":"2024-02-01"}],"createdAt":42}])";
  // A save answers with the whole stored list, the same JSON that list then returns.
  EXPECT_EQ(call("search_presets_save", save), stored);
  EXPECT_EQ(call("search_presets_list"), stored);
  EXPECT_EQ(call("search_presets_save", R"({"preset":{"name":"x","conditions":[]}})"),
            quoted("Invalid argument: id is missing or malformed."));
  // Condition values are validated at save time, so a size of "big" is refused before anything is
  // stored.
  EXPECT_EQ(call("search_presets_save", R"({"preset":{"id":"p2","name":"x","conditions":[{"field":"size","operator":"lessThan","value":"big"}]}})"),
            quoted("Invalid argument: 'big' is not a size. Try 100MB, 1.5GB or a byte count."));
  EXPECT_EQ(call("search_presets_delete", R"({"id":"bad id"})"), quoted("Invalid argument: id is missing or malformed."));
  // A delete answers with the remaining list, which is empty here.
  EXPECT_EQ(call("search_presets_delete", R"({"id":"preset-1"})"), "[]");
}

}  // namespace
}  // namespace varnolt::commands
