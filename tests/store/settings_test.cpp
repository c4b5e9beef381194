// Preferences: patch validation texts, stored-payload parsing and repair, the payload
// written back, and the load/update flows over a real database file.
#include "store/settings.h"

#include <sqlite3.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace varnolt::store {
namespace {

using varnolt::testing::TempDir;

// Fields not passed, such as the snapshot settings, keep their AppSettings defaults.
AppSettings make(std::string theme, uint32_t max_children, bool follow = false) {
  return AppSettings{std::move(theme), max_children, follow};
}

TEST(SettingsPatch, ValidatesMembersInByteOrderWithExactTexts) {
  const char* kRange = "maxChildrenPerNode must be an integer from 2 through 1000.";
  const char* kTheme = "theme must be system, light, or dark.";
  struct Case {
    const char* name;
    SettingsPatch patch;
    std::optional<AppSettings> expected;  // nullopt: refused with `error`
    std::string error;
  };
  const PatchValue other{};  // a negative or fractional number, null, an array, an object
  // Members are checked in byte order of their keys, and the first failure decides. In {theme x,
  // maxChildrenPerNode 0} the range text wins because m sorts before t, and with theme and Theme
  // the unknown Theme is reported since T (0x54) precedes t. A patch of more than five members is
  // refused outright, and followLinks true is accepted yet the result holds false.
  const std::vector<Case> cases = {
      {"empty patch keeps everything", {true, {}}, make("light", 50), ""},
      {"lowest accepted", {true, {{"maxChildrenPerNode", uint64_t{2}}}}, make("light", 2), ""},
      {"highest accepted", {true, {{"maxChildrenPerNode", uint64_t{1000}}}}, make("light", 1000), ""},
      {"one is below range", {true, {{"maxChildrenPerNode", uint64_t{1}}}}, std::nullopt, kRange},
      {"above range", {true, {{"maxChildrenPerNode", uint64_t{1001}}}}, std::nullopt, kRange},
      {"fraction or negative", {true, {{"maxChildrenPerNode", other}}}, std::nullopt, kRange},
      {"number as text", {true, {{"maxChildrenPerNode", std::string("10")}}}, std::nullopt, kRange},
      {"followLinks true is accepted and answered false", {true, {{"followLinks", true}}}, make("light", 50), ""},
      {"followLinks not boolean", {true, {{"followLinks", uint64_t{1}}}}, std::nullopt, "followLinks must be a boolean."},
      {"theme case matters", {true, {{"theme", std::string("Dark")}}}, std::nullopt, kTheme},
      {"theme dark", {true, {{"theme", std::string("dark")}}}, make("dark", 50), ""},
      {"theme not text", {true, {{"theme", true}}}, std::nullopt, kTheme},
      {"theme sorts before zeta", {true, {{"zeta", uint64_t{1}}, {"theme", std::string("bad")}}}, std::nullopt, kTheme},
      {"alpha sorts before theme", {true, {{"theme", std::string("bad")}, {"alpha", uint64_t{1}}}}, std::nullopt,
       "Unsupported settings field: alpha"},
      {"upper case sorts before lower case", {true, {{"theme", std::string("bad")}, {"Theme", std::string("dark")}}},
       std::nullopt, "Unsupported settings field: Theme"},
      {"first failing member decides", {true, {{"theme", std::string("x")}, {"maxChildrenPerNode", uint64_t{0}}}},
       std::nullopt, kRange},
      {"six members are too many, even valid ones",
       {true, {{"theme", std::string("dark")}, {"followLinks", false}, {"maxChildrenPerNode", uint64_t{5}},
               {"snapshotsEnabled", true}, {"snapshotLimitMiB", uint64_t{9}}, {"x", other}}},
       std::nullopt, "The settings patch contains too many fields."},
      {"snapshot keys", {true, {{"snapshotsEnabled", false}, {"snapshotLimitMiB", uint64_t{64}}}},
       [] { AppSettings s = make("light", 50); s.snapshots_enabled = false; s.snapshot_limit_mib = 64; return s; }(), ""},
      {"snapshotsEnabled not boolean", {true, {{"snapshotsEnabled", uint64_t{1}}}}, std::nullopt,
       "snapshotsEnabled must be a boolean."},
      {"snapshotLimitMiB 0", {true, {{"snapshotLimitMiB", uint64_t{0}}}}, std::nullopt,
       "snapshotLimitMiB must be an integer from 1 through 1048576."},
      {"snapshotLimitMiB above 1 TiB", {true, {{"snapshotLimitMiB", uint64_t{1048577}}}}, std::nullopt,
       "snapshotLimitMiB must be an integer from 1 through 1048576."},
      {"three members all applied",
       {true, {{"theme", std::string("system")}, {"followLinks", false}, {"maxChildrenPerNode", uint64_t{7}}}},
       make("system", 7), ""},
      {"not an object", {false, {}}, std::nullopt, "The settings patch must be a JSON object."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same light and 50 base, so every expectation shows only its own
    // patch.
    auto r = apply_settings_patch(make("light", 50), c.patch);
    if (c.expected) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(*r, *c.expected);
    } else {
      ASSERT_FALSE(r.ok());
      // Refusals are compared by kind and exact text.
      EXPECT_EQ(r.error(), Error::invalid(c.error));
    }
  }
}

TEST(SettingsPayload, ParsesForgivinglyButRefusesMalformedText) {
  struct Case {
    std::string payload;
    std::optional<AppSettings> expected;  // nullopt: malformed
  };
  // Stored text is repaired where it can be: 5000 and 4294967295 clamp to 1000, 0 to 2, and a
  // snapshot limit of 0 to 1. An unknown theme becomes system, and missing members take 100 and
  // system. A wrong type, a negative or 100.0 number, 4294967296 (past 32 bits), a duplicate key
  // at any depth, trailing text or a non-object top level makes the whole payload malformed.
  const std::vector<Case> cases = {
      {R"({"maxChildrenPerNode": 5000, "theme": "blue", "extra": 7})", make("system", 1000)},
      {R"({})", make("system", 100)},
      {R"({"maxChildrenPerNode":0,"theme":"dark","followLinks":true})", make("dark", 2)},
      {R"({"maxChildrenPerNode":4294967295,"theme":"light"})", make("light", 1000)},
      {R"({"extra":{"nested":[1,2,{"k":null}]}})", make("system", 100)},
      {R"({"snapshotsEnabled":false,"snapshotLimitMiB":0})",
       [] { AppSettings s = make("system", 100); s.snapshots_enabled = false; s.snapshot_limit_mib = 1; return s; }()},
      {R"({"snapshotsEnabled":"no"})", std::nullopt},
      {R"({"snapshotLimitMiB":-5})", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {"[1]", std::nullopt},
      {"\"text\"", std::nullopt},
      {R"({} trailing)", std::nullopt},
      {R"({"theme":1})", std::nullopt},
      {R"({"maxChildrenPerNode":-1})", std::nullopt},
      {R"({"maxChildrenPerNode":4294967296})", std::nullopt},
      {R"({"maxChildrenPerNode":100.0})", std::nullopt},
      {R"({"followLinks":"no"})", std::nullopt},
      {R"({"theme":"dark","theme":"light"})", std::nullopt},
      {R"({"extra":1,"extra":2})", std::nullopt},
      {R"({"extra":{"k":1,"k":2}})", std::nullopt},
      // A stored row too deep to walk, or holding half a character, reads as damaged.
      {R"({"extra":)" + std::string(100000, '[') + "}", std::nullopt},
      {R"({"theme":"\udc00"})", std::nullopt},
  };
  for (const Case& c : cases) {
    // The trace keeps 80 characters so the 100000-bracket case stays readable.
    SCOPED_TRACE(c.payload.substr(0, 80));
    EXPECT_EQ(parse_settings_payload(c.payload), c.expected);
  }
}

TEST(SettingsPayload, WritesCompactSortedKeysAndKeepsUnknownMembers) {
  // With no earlier payload, only the five known keys are written, compact and sorted.
  EXPECT_EQ(build_settings_payload(std::nullopt, AppSettings{}),
            R"({"followLinks":false,"maxChildrenPerNode":100,"snapshotLimitMiB":2048,"snapshotsEnabled":true,"theme":"system"})");
  // Unknown members of the earlier payload survive, with nested keys sorted too (b, a becomes a,
  // b). Known members are overwritten from the settings, and Alpha sorts first because upper case
  // precedes lower case.
  EXPECT_EQ(build_settings_payload(R"({ "zeta": {"b": 1, "a": [true, 1.5]}, "Alpha": "x", "theme": "blue", "maxChildrenPerNode": 5000 })",
                                   make("dark", 1000)),
            R"({"Alpha":"x","followLinks":false,"maxChildrenPerNode":1000,"snapshotLimitMiB":2048,"snapshotsEnabled":true,"theme":"dark","zeta":{"a":[true,1.5],"b":1}})");
  // An earlier payload that is not a JSON object is dropped, leaving only the known keys.
  for (const char* unusable : {"not json", "[1,2]", "42"}) {
    SCOPED_TRACE(unusable);
    EXPECT_EQ(build_settings_payload(std::string(unusable), make("light", 3)),
              R"({"followLinks":false,"maxChildrenPerNode":3,"snapshotLimitMiB":2048,"snapshotsEnabled":true,"theme":"light"})");
  }
}

// A database in a temp folder with its slot and an empty cache, as AppState holds them.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = open_database(tmp_.path());
    ASSERT_TRUE(db.ok());
    (*database_.lock())->emplace(std::move(db).value());
  }
  // The raw handle lets a test install a trigger beside the store's own calls.
  sqlite3* raw() { return (*database_.lock())->value().handle(); }
  // Writes the payload straight to the row, bypassing parsing and the cache.
  void write_row(const std::string& payload) {
    ASSERT_TRUE(upsert_settings_payload((*database_.lock())->value(), payload).ok());
  }
  // Reads the stored text back, nullopt when no row exists.
  std::optional<std::string> row() {
    return select_settings_payload((*database_.lock())->value()).value();
  }
  // Copies the cache content out under its lock; nullopt means nothing is cached.
  std::optional<AppSettings> cached() { return **cache_.lock(); }

  TempDir tmp_;
  DatabaseSlot database_{"The database lock was poisoned."};
  SettingsCache cache_{"The settings lock was poisoned."};
};

TEST_F(SettingsStore, NoRowLoadsDefaultsWithoutWritingAndEmptyPatchWritesThem) {
  auto loaded = load_settings(database_, cache_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, AppSettings{});
  EXPECT_EQ(cached(), AppSettings{});
  // A missing row loads and caches the defaults but leaves the table empty; only the update below
  // writes them.
  EXPECT_EQ(row(), std::nullopt);

  auto updated = update_settings(database_, cache_, SettingsPatch{});
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(*updated, AppSettings{});
  EXPECT_EQ(row(), R"({"followLinks":false,"maxChildrenPerNode":100,"snapshotLimitMiB":2048,"snapshotsEnabled":true,"theme":"system"})");
}

TEST_F(SettingsStore, StoredValuesAreRepairedOnLoadAndUnknownKeysSurviveAnUpdate) {
  write_row(R"({"maxChildrenPerNode": 5000, "theme": "blue", "extra": 7})");
  // Loading repairs the values in memory (5000 to 1000, blue to system) while the row keeps its
  // raw text.
  EXPECT_EQ(*load_settings(database_, cache_), make("system", 1000));
  auto updated = update_settings(database_, cache_, {true, {{"theme", std::string("dark")}}});
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(*updated, make("dark", 1000));
  EXPECT_EQ(cached(), make("dark", 1000));
  // The update writes the repaired values with the new theme and carries the unknown extra member
  // along.
  EXPECT_EQ(row(), R"({"extra":7,"followLinks":false,"maxChildrenPerNode":1000,"snapshotLimitMiB":2048,"snapshotsEnabled":true,"theme":"dark"})");
}

TEST_F(SettingsStore, MalformedRowFailsEveryLoadAndIsNeverOverwritten) {
  const char* kMalformed =
      "Saved preferences are malformed. Varnolt is using safe defaults; reset the local settings row "
      "or reinstall if this persists.";
  write_row("{not json");
  // The start-up load leaves the cache empty on a malformed row, so every later load reads the row
  // again.
  load_settings_at_startup(database_, cache_);
  EXPECT_EQ(cached(), std::nullopt);
  // Two attempts give the same error, so a failed load caches neither the defaults nor the
  // failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto loaded = load_settings(database_, cache_);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), Error::database(kMalformed));
  }
  auto updated = update_settings(database_, cache_, {true, {{"theme", std::string("dark")}}});
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.error(), Error::database(kMalformed));
  // The refused update leaves the damaged text in place.
  EXPECT_EQ(row(), "{not json");
  EXPECT_EQ(cached(), std::nullopt);

  // Once the row is repaired, the next load reads it.
  write_row(R"({"theme":"light"})");
  // With the cache still empty, this load reads the repaired row and fills in 100 for the missing
  // count.
  EXPECT_EQ(*load_settings(database_, cache_), make("light", 100));
}

TEST_F(SettingsStore, StartUpLoadFillsTheCacheOnlyFromUsableState) {
  write_row(R"({"maxChildrenPerNode":1,"theme":"dark"})");
  // The stored count of 1 is clamped to 2 on the way into the cache.
  load_settings_at_startup(database_, cache_);
  EXPECT_EQ(cached(), make("dark", 2));
  // Later loads answer from the cache, even when the row changes underneath.
  write_row(R"({"theme":"light"})");
  // The cache answers, so the changed row is not read.
  EXPECT_EQ(*load_settings(database_, cache_), make("dark", 2));

  DatabaseSlot empty{"The database lock was poisoned."};
  SettingsCache fresh{"The settings lock was poisoned."};
  // An empty slot at start-up leaves the cache empty and reports nothing.
  load_settings_at_startup(empty, fresh);
  EXPECT_EQ(**fresh.lock(), std::nullopt);
}

TEST_F(SettingsStore, FailedWriteKeepsRowAndCache) {
  write_row(R"({"theme":"light"})");
  ASSERT_TRUE(load_settings(database_, cache_).ok());
  char* msg = nullptr;
  // The trigger aborts every UPDATE on settings with its own text. Since the row already exists,
  // the save runs into it.
  ASSERT_EQ(sqlite3_exec(raw(), "CREATE TRIGGER no_writes BEFORE UPDATE ON settings "
                                "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END;",
                         nullptr, nullptr, &msg), SQLITE_OK);
  auto updated = update_settings(database_, cache_, {true, {{"theme", std::string("dark")}}});
  ASSERT_FALSE(updated.ok());
  // The engine's text comes back unchanged as a database error.
  EXPECT_EQ(updated.error(), Error::database("the disk is full"));
  // Neither the cache nor the row takes the new theme.
  EXPECT_EQ(cached(), make("light", 100));
  EXPECT_EQ(row(), R"({"theme":"light"})");
}

TEST(SettingsUnavailable, EmptySlotAndBrokenLocksAnswerTheirTexts) {
  DatabaseSlot empty{"The database lock was poisoned."};
  SettingsCache cache{"The settings lock was poisoned."};
  const Error load_text = Error::database(
      "The local database is unavailable; preferences cannot be saved. Check your application data "
      "directory permissions.");
  // With no cache and no database, load and update fail with the same text.
  EXPECT_EQ(load_settings(empty, cache).error(), load_text);
  EXPECT_EQ(update_settings(empty, cache, SettingsPatch{}).error(), load_text);

  // With settings already cached, only the save needs the database.
  (*cache.lock())->emplace(make("dark", 10));
  // Loading needs only the cache, but saving still needs the database and reports another text.
  EXPECT_EQ(*load_settings(empty, cache), make("dark", 10));
  EXPECT_EQ(update_settings(empty, cache, SettingsPatch{}).error(),
            Error::database("Preferences cannot be saved because the local database is unavailable."));
  // The patch is checked before the database is needed.
  EXPECT_EQ(update_settings(empty, cache, {false, {}}).error(),
            Error::invalid("The settings patch must be a JSON object."));

  SettingsCache broken{"The settings lock was poisoned."};
  // Throwing with the guard held poisons the cache lock, and load reports that before the empty
  // slot.
  try {
    auto guard = broken.lock();
    throw std::runtime_error("holder died");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(load_settings(empty, broken).error(), Error::internal("The settings lock was poisoned."));
}

}  // namespace
}  // namespace varnolt::store
