// The store family through the bridge's own dispatch: JSON in, JSON or error text out.
#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "bridge/dispatcher.h"
#include "bridge/json_writer.h"
#include "commands/commands.h"
#include "core/path_id.h"
#include "platform/platform.h"
#include "store/database.h"
#include "support/store_unprivileged.h"
#include "support/temp_dir.h"

namespace varnolt::commands {
namespace {

using varnolt::testing::TempDir;

// Opens the data folder the way start-up does: a failure leaves the slot empty.
void start(AppState& state, const std::string& data_dir) {
  // Settings are loaded whether or not the database opened; the unavailable test below shows
  // settings_get then refusing with unavailable text.
  auto db = store::open_database(data_dir);
  if (db.ok()) (*state.database.lock())->emplace(std::move(db).value());
  store::load_settings_at_startup(state.database, state.settings);
}

// The answer's JSON, or the error's display text as the JSON string the page receives.
std::string call(const bridge::CommandTable& table, const std::string& name, const std::string& body = "{}") {
  const bridge::Command* command = table.find(name);
  if (command == nullptr) return "no such command " + name;
  EXPECT_EQ(command->mode, bridge::Mode::kInline) << name;
  return bridge::Dispatcher::run(*command, body).json;
}

std::string error_json(const std::string& text) { return bridge::JsonWriter::quoted(text); }

class StoreCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data folder is named after the identifier that app_version reports, and privacy_report
    // echoes this path and the database file inside it.
    data_dir_ = tmp_.path() + "/com.quorvale.app";
    // start runs before registration, so the state already holds the database (or an empty slot)
    // and the loaded settings.
    start(state_, data_dir_);
    register_store_commands(table_, state_);
  }
  std::string call(const std::string& name, const std::string& body = "{}") {
    return commands::call(table_, name, body);
  }

  TempDir tmp_;
  std::string data_dir_;
  AppState state_;
  bridge::CommandTable table_;
};

TEST_F(StoreCommands, AppVersionAndPrivacyReport) {
  std::string arch;
  // The expected arch is the machine's own; uname's trailing newline is erased before it is
  // spliced into the JSON.
  ASSERT_EQ(varnolt::testing::run_command("uname -m", &arch), 0);
  arch.erase(arch.find_last_not_of('\n') + 1);
  EXPECT_EQ(call("app_version"),
            R"({"version":"0.1.0","identifier":"com.quorvale.app","platform":"linux","arch":")" + arch + "\"}");
  // With no snapshot folder configured, the report gives an empty snapshotsDir and zero count and
  // bytes; networkActivity is an empty list.
  EXPECT_EQ(call("privacy_report"),
            R"({"localStorage":["Preferences and scan-summary metadata, stored locally.",)"
            R"("Saved Search presets, stored locally.",)"
            R"("Snapshots of past scans (folder and file names, sizes and dates), stored locally."],)"
            R"("networkActivity":[],)"
            R"("dataDir":")" +
                data_dir_ + R"(","databasePath":")" + data_dir_ +
                R"(/quorvale.sqlite3",)"
                R"("snapshotsDir":"","snapshotCount":0,"snapshotBytes":0})");
}

// The privacy screen shows the snapshots' folder, count and size, and deletes them all.
TEST_F(StoreCommands, PrivacyReportCountsSnapshotsAndDeletesThem) {
  const std::string folder = data_dir_ + "/snapshots";
  state_.scans.snapshot_folder = folder;
  // A snapshot folder that does not exist yet counts as zero removed, not as an error.
  EXPECT_EQ(call("snapshots_delete_all"), R"({"removed":0})");  // no folder yet
  ASSERT_TRUE(platform::make_dirs(folder).ok());
  // Files that start like snapshots (of a format this build does not read) count; their
  // sizes are what the report adds up.
  const std::string head("VRNSNAP\x1a\x63\0\0\0", 12);
  // The two snapshot files are 1000 and 24 bytes long, which is the 1024 that the report must add
  // up.
  ASSERT_TRUE(platform::write_file(folder + "/scan-1.vsnap", head + std::string(1000 - 12, 'x')).ok());
  ASSERT_TRUE(platform::write_file(folder + "/scan-2.vsnap", head + std::string(24 - 12, 'x')).ok());
  // A file without the snapshot header is neither counted nor removed.
  ASSERT_TRUE(platform::write_file(folder + "/notes.txt", "not a snapshot").ok());
  const std::string report = call("privacy_report");
  EXPECT_NE(report.find(R"("snapshotsDir":")" + folder + R"(","snapshotCount":2,"snapshotBytes":1024})"),
            std::string::npos) << report;
  EXPECT_EQ(call("snapshots_delete_all"), R"({"removed":2})");
  EXPECT_NE(call("privacy_report").find(R"("snapshotCount":0,"snapshotBytes":0})"), std::string::npos);
  EXPECT_TRUE(platform::path_exists(folder + "/notes.txt"));  // only snapshot files go
}

TEST_F(StoreCommands, SettingsGetAndUpdateDecodeJsonPatches) {
  EXPECT_EQ(call("settings_get"), R"({"theme":"system","maxChildrenPerNode":100,"followLinks":false,"snapshotsEnabled":true,"snapshotLimitMiB":2048})");
  // The same range text covers too small, fractional, negative, exponent form (1e3 is refused even
  // though it equals 1000), beyond 64 bits, and null.
  const std::string range = error_json("Invalid argument: maxChildrenPerNode must be an integer from 2 through 1000.");
  struct Case {
    const char* body;
    std::string answer;
  };
  // The cases run in order on one state, so each accepted patch carries into the next answer and
  // refused patches change nothing; the empty patch at the end answers with dark and 1000.
  const std::vector<Case> cases = {
      {R"({"patch":{"maxChildrenPerNode":1}})", range},
      {R"({"patch":{"maxChildrenPerNode":1000.5}})", range},
      {R"({"patch":{"maxChildrenPerNode":-3}})", range},
      {R"({"patch":{"maxChildrenPerNode":1e3}})", range},
      {R"({"patch":{"maxChildrenPerNode":18446744073709551616}})", range},
      {R"({"patch":{"maxChildrenPerNode":null}})", range},
      {R"({"patch":{"maxChildrenPerNode":1000}})", R"({"theme":"system","maxChildrenPerNode":1000,"followLinks":false,"snapshotsEnabled":true,"snapshotLimitMiB":2048})"},
      {R"({"patch":{"followLinks":true,"theme":"dark"}})", R"({"theme":"dark","maxChildrenPerNode":1000,"followLinks":false,"snapshotsEnabled":true,"snapshotLimitMiB":2048})"},
      {R"({"patch":{"theme":"Dark"}})", error_json("Invalid argument: theme must be system, light, or dark.")},
      {R"({"patch":{"zeta":1,"theme":"bad"}})", error_json("Invalid argument: theme must be system, light, or dark.")},
      {R"({"patch":{"alpha":1,"theme":"bad"}})", error_json("Invalid argument: Unsupported settings field: alpha")},
      {R"({"patch":{"a":1,"b":2,"c":3,"d":4,"e":5,"theme":"dark"}})", error_json("Invalid argument: The settings patch contains too many fields.")},
      {R"({"patch":[]})", error_json("Invalid argument: The settings patch must be a JSON object.")},
      {R"({"patch":null})", error_json("Invalid argument: The settings patch must be a JSON object.")},
      {R"({"patch":{"theme":"dark","theme":"light"}})",
       error_json("Invalid argument: invalid args `patch` for command `settings_update`: duplicate field `theme`")},
      {R"({})", error_json("command settings_update missing required key patch")},
      {R"({"patch":{}})", R"({"theme":"dark","maxChildrenPerNode":1000,"followLinks":false,"snapshotsEnabled":true,"snapshotLimitMiB":2048})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(call("settings_update", c.body), c.answer);
  }
  // The accepted updates were saved: a fresh start reads them back.
  AppState restarted;
  // value() reaches the slot through the lock guard; resetting it closes this connection before
  // the restarted state opens the same file.
  state_.database.lock().value()->reset();  // one connection per file at a time
  start(restarted, data_dir_);
  bridge::CommandTable table;
  register_store_commands(table, restarted);
  // The fresh state reads dark and 1000, so the accepted patches were written to the database and
  // not only cached.
  EXPECT_EQ(commands::call(table, "settings_get"), R"({"theme":"dark","maxChildrenPerNode":1000,"followLinks":false,"snapshotsEnabled":true,"snapshotLimitMiB":2048})");
}

TEST_F(StoreCommands, PinsSaveNormalisedAbsolutePathsListAndDelete) {
  EXPECT_EQ(call("pinned_locations_list"), "[]");
  // The path is normalised lexically: "/home/ann/../bob/./x" becomes "/home/bob/x", and the id is
  // path_id of that normalised form, pinned here to a fixed value.
  std::string saved = call("pinned_locations_save", R"({"location":{"path":"/home/ann/../bob/./x","name":"Bob"}})");
  const std::string id = path_id("/home/bob/x");
  ASSERT_EQ(id, "4cff2d1924ace832");
  // The comparison stops at pinnedAt because that field is stamped when the pin is saved.
  EXPECT_EQ(saved.substr(0, saved.find("\"pinnedAt\"")),
            R"([{"id":"4cff2d1924ace832","path":"/home/bob/x","name":"Bob",)");
  EXPECT_EQ(call("pinned_locations_list"), saved);

  struct Case {
    const char* body;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"location":{"path":"Documents","name":"Docs"}})", "Invalid argument: Not an absolute filesystem path: Documents"},
           {R"({"location":{"path":"","name":"Docs"}})", "Invalid argument: No path was provided."},
           {R"({"location":{"path":"relative","name":"two\nlines"}})",
            "Invalid argument: name is too long or contains unsupported control characters."},
           {R"({"location":{"path":"/x"}})", "Invalid argument: invalid args `location` for command `pinned_locations_save`: missing field `name`"},
           {R"({})", "command pinned_locations_save missing required key location"},
       }) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(call("pinned_locations_save", c.body), error_json(c.error));
  }
  // Ids containing '.' or '/', or empty ones, are refused before any lookup.
  for (const char* bad : {R"({"id":"a.b"})", R"({"id":"a/b"})", R"({"id":""})"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(call("pinned_locations_delete", bad), error_json("Invalid argument: id is missing or malformed."));
  }
  // A well-formed id that matches nothing is not an error; the answer is the unchanged list.
  EXPECT_EQ(call("pinned_locations_delete", R"({"id":"0000000000000000"})"), saved);
  EXPECT_EQ(call("pinned_locations_delete", R"({"id":")" + id + "\"}"), "[]");
}

TEST_F(StoreCommands, BrokenDatabaseLockFailsOnlyDatabaseCommands) {
  try {
    // The guard is destroyed while the exception unwinds, and every later database command expects
    // the poisoned text.
    auto guard = state_.database.lock();
    throw std::runtime_error("holder died");
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned = error_json("Internal error: The database lock was poisoned.");
  EXPECT_EQ(call("pinned_locations_list"), poisoned);
  EXPECT_EQ(call("privacy_report"), poisoned);
  // Settings were cached at start-up, so reading them needs no database.
  EXPECT_EQ(call("settings_get"), R"({"theme":"system","maxChildrenPerNode":100,"followLinks":false,"snapshotsEnabled":true,"snapshotLimitMiB":2048})");
  // Even an empty patch needs the database and fails, unlike settings_get, which reads the cache.
  EXPECT_EQ(call("settings_update", R"({"patch":{}})"), poisoned);
  // app_version needs no database and still answers; only its start is compared, to leave out the
  // arch.
  EXPECT_EQ(call("app_version").substr(0, 20), R"({"version":"0.1.0",")");
}

// Every database-backed command answers its own unavailable text; app_version still works.
std::string unavailable_answers(const std::string& data_dir) {
  // Each call builds a fresh state whose database fails to open, so every command sees an empty
  // slot.
  AppState state;
  start(state, data_dir);
  bridge::CommandTable table;
  register_store_commands(table, state);
  std::string out;
  for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
           {"settings_get", "{}"},
           {"settings_update", R"({"patch":{"theme":"dark"}})"},
           {"pinned_locations_list", "{}"},
           {"pinned_locations_save", R"({"location":{"path":"/x","name":"x"}})"},
           {"pinned_locations_delete", R"({"id":"abc"})"},
           {"privacy_report", "{}"},
           {"app_version", "{}"}}) {
    std::string answer = call(table, name, body);
    // The answer is cut to its first 20 characters so the machine-specific arch drops out.
    if (name == "app_version") answer = answer.substr(0, 20);
    out += name + " " + answer + "\n";
  }
  return out;
}

TEST(StoreCommandsUnavailable, EveryDatabaseCommandAnswersItsText) {
  // Unlike the poisoned-lock case, settings_get refuses here too, with the same text as
  // settings_update.
  const std::string settings_text =
      R"("Database error: The local database is unavailable; preferences cannot be saved. )"
      R"(Check your application data directory permissions.")";
  const std::string expected = "settings_get " + settings_text + "\n" +
                               "settings_update " + settings_text + "\n" +
                               "pinned_locations_list \"Internal error: Database is unavailable.\"\n"
                               "pinned_locations_save \"Internal error: Database is unavailable.\"\n"
                               "pinned_locations_delete \"Internal error: Database is unavailable.\"\n"
                               "privacy_report \"Database error: The local database is unavailable.\"\n"
                               "app_version {\"version\":\"0.1.0\",\"\n";
  TempDir tmp;
  {
    SCOPED_TRACE("data folder below a regular file");
    // A data folder below a regular file cannot be created, so opening the database fails.
    std::string file = tmp.write("not-a-folder", "x");
    EXPECT_EQ(unavailable_answers(file + "/com.quorvale.app"), expected);
  }
  {
    SCOPED_TRACE("read-only data folder, unprivileged user");
    std::string dir = tmp.mkdir("read-only");
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    // The folder is made read-only and the check runs as an unprivileged user, because a superuser
    // would bypass the mode bits and the database would open.
    EXPECT_EQ(varnolt::testing::run_unprivileged([&] { return unavailable_answers(dir + "/com.quorvale.app"); }),
              expected);
  }
}

}  // namespace
}  // namespace varnolt::commands
