// Opening, migrating and pruning the database file, and the statement catalogue, against
// real files in a temp folder.
#include "store/database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/store_unprivileged.h"
#include "support/temp_dir.h"

namespace varnolt::store {
namespace {

using varnolt::testing::TempDir;

// Rows of `sql` as "a|b|c" lines (NULL written as "NULL").
std::vector<std::string> query(sqlite3* db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* st = nullptr;
  // A failed prepare is recorded as a non-fatal failure and leaves st null. The loop guard then
  // skips stepping, sqlite3_finalize(nullptr) does nothing, and the caller gets an empty vector,
  // so a broken query shows up as a failed comparison rather than a crash.
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      if (i > 0) row += '|';
      // Null text comes only from SQL NULL. Integers come back as decimal text, so a NOT NULL flag
      // of 1 or a count of 50 is compared as "1" or "50".
      const unsigned char* t = sqlite3_column_text(st, i);
      row += t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  return rows;
}

void exec(sqlite3* db, const std::string& sql) {
  char* msg = nullptr;
  // On failure this assertion ends only this helper; the calling test keeps running. The engine's
  // message, when it gives one, is added to the report.
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
}

std::string columns(sqlite3* db, const std::string& table) {
  std::string out;
  // Each line reads name|type|notnull|default in declaration order, e.g. "restored|INTEGER|1|0"
  // for a NOT NULL column defaulting to 0. The table name is pasted into the SQL text, so only the
  // fixed table names of these tests are passed here.
  for (const std::string& row : query(db, "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('" + table + "')")) {
    out += row + "\n";
  }
  return out;
}

// An old-format file written directly with the engine.
void write_old_file(const std::string& path, const std::string& sql) {
  // Opening with the engine directly creates the file without open_database, so the given SQL
  // becomes the file's whole starting schema.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  exec(db, sql);
  sqlite3_close(db);
}

Database open_ok(const std::string& dir) {
  // A failed open is reported with its display text and yields a default-constructed Database, so
  // the caller's own checks report what follows; std::move(db).value() moves the connection out of
  // the result.
  auto db = open_database(dir);
  EXPECT_TRUE(db.ok()) << (db.ok() ? "" : display_text(db.error()));
  return db.ok() ? std::move(db).value() : Database();
}

ScanHistoryRow scan_row(std::string id, int64_t started) {
  // Only the id and start time vary between tests. Root, name and status are fixed, and every
  // other field keeps the ScanHistoryRow default.
  ScanHistoryRow r;
  r.scan_id = std::move(id);
  r.root_path = "/data";
  r.root_name = "data";
  r.started_at_ms = started;
  r.status = "complete";
  return r;
}

TEST(OpenDatabase, CreatesFolderChainWalAndFreshSchema) {
  TempDir tmp;
  // Neither a nor b exists yet, so the open has to create the whole folder chain before the file.
  std::string dir = tmp.path() + "/a/b/com.quorvale.app";
  Database db = open_ok(dir);
  ASSERT_NE(db.handle(), nullptr);
  EXPECT_EQ(db.path(), dir + "/quorvale.sqlite3");
  EXPECT_TRUE(std::filesystem::exists(db.path()));
  EXPECT_EQ(query(db.handle(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // foreign_keys is a per-connection setting, so reading 1 here shows open_database switched it on
  // for the connection it returned.
  EXPECT_EQ(query(db.handle(), "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
  // Ordering by rowid lists schema entries in the order they were written. The expected list
  // therefore fixes the creation order of the five tables and three indexes as well as their
  // names.
  EXPECT_EQ(query(db.handle(), "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"),
            (std::vector<std::string>{"table:settings", "table:scan_history", "index:scan_history_started_at",
                                      "table:deletion_history", "index:deletion_history_timestamp",
                                      "table:search_presets", "table:pinned_locations",
                                      "index:pinned_locations_pinned_at"}));
  // The fourth field is the declared default. Only restored has one (0), and only id,
  // error_message, original_path and restored_at may hold NULL.
  EXPECT_EQ(columns(db.handle(), "deletion_history"),
            "id|INTEGER|0|NULL\ntimestamp|INTEGER|1|NULL\noperation_type|TEXT|1|NULL\npath|TEXT|1|NULL\n"
            "size_bytes|INTEGER|1|NULL\nresult|TEXT|1|NULL\nerror_message|TEXT|0|NULL\n"
            "original_path|TEXT|0|NULL\nrestored|INTEGER|1|0\nrestored_at|INTEGER|0|NULL\n");
}

TEST(OpenDatabase, MigratesAnOldFileWithoutLosingRowsAndSecondOpenChangesNothing) {
  TempDir tmp;
  std::string dir = tmp.mkdir("data");
  // The old layout lacks original_path, restored and restored_at in deletion_history, and drive_id
  // and persisted in scan_history. One row in each table checks that migration keeps the data.
  write_old_file(dir + "/quorvale.sqlite3", R"sql(
    CREATE TABLE deletion_history (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp INTEGER NOT NULL,
      operation_type TEXT NOT NULL, path TEXT NOT NULL, size_bytes INTEGER NOT NULL,
      result TEXT NOT NULL CHECK (result IN ('success', 'failed', 'recoverable-in-Recycle-Bin')),
      error_message TEXT);
    INSERT INTO deletion_history (timestamp, operation_type, path, size_bytes, result, error_message)
      VALUES (5, 'recycle', '/old/file', 42, 'success', NULL);
    CREATE TABLE scan_history (scan_id TEXT PRIMARY KEY, root_path TEXT NOT NULL,
      root_name TEXT NOT NULL, started_at INTEGER NOT NULL, finished_at INTEGER,
      duration_ms INTEGER, status TEXT NOT NULL, total_bytes INTEGER NOT NULL,
      file_count INTEGER NOT NULL, folder_count INTEGER NOT NULL, error_count INTEGER NOT NULL,
      truncated INTEGER NOT NULL);
    INSERT INTO scan_history VALUES ('s1', '/old', 'old', 7, 9, 2, 'complete', 100, 3, 1, 0, 0);
  )sql");

  std::string fresh_columns;
  {
    // A fresh database in its own folder supplies the reference column lists, and the block closes
    // it before the migrated file is opened.
    TempDir other;
    Database fresh = open_ok(other.path());
    fresh_columns = columns(fresh.handle(), "deletion_history") + columns(fresh.handle(), "scan_history");
  }
  std::string schema_after_first;
  {
    Database db = open_ok(dir);
    // Comparing against the fresh lists checks names, types, NOT NULL flags, defaults and column
    // order after migration.
    EXPECT_EQ(columns(db.handle(), "deletion_history") + columns(db.handle(), "scan_history"), fresh_columns);
    // The added columns read NULL, 0 and NULL on the old row, so the default of restored was
    // applied to rows that already existed.
    EXPECT_EQ(query(db.handle(), "SELECT path, original_path, restored, restored_at FROM deletion_history"),
              std::vector<std::string>{"/old/file|NULL|0|NULL"});
    auto history = select_scan_history(db);
    ASSERT_TRUE(history.ok());
    ASSERT_EQ(history->size(), 1u);
    // The row written without drive_id and persisted reads back as nullopt and false, while old
    // values such as total_bytes 100 survive.
    EXPECT_EQ((*history)[0].drive_id, std::nullopt);
    EXPECT_FALSE((*history)[0].persisted);
    EXPECT_EQ((*history)[0].total_bytes, 100u);
    // The joined schema SQL acts as a fingerprint. Reopening must give the same text and keep the
    // single history row, so a second open finds nothing left to migrate.
    schema_after_first = query(db.handle(), "SELECT group_concat(sql, ';') FROM sqlite_master")[0];
  }
  Database again = open_ok(dir);
  EXPECT_EQ(query(again.handle(), "SELECT group_concat(sql, ';') FROM sqlite_master")[0], schema_after_first);
  EXPECT_EQ(query(again.handle(), "SELECT count(*) FROM deletion_history"), std::vector<std::string>{"1"});
}

TEST(OpenDatabase, KeepsTheFiftyNewestScansAtStartUpTiesBrokenByScanId) {
  TempDir tmp;
  {
    Database db = open_ok(tmp.path());
    // Forty-nine scans at times 100 through 148, plus b and a at time 10, make 51 rows, one above
    // the limit.
    for (int i = 0; i < 49; ++i) ASSERT_TRUE(upsert_scan_history(db, scan_row("n" + std::to_string(i), 100 + i)).ok());
    ASSERT_TRUE(upsert_scan_history(db, scan_row("b", 10)).ok());
    ASSERT_TRUE(upsert_scan_history(db, scan_row("a", 10)).ok());
  }
  // The reopen trims the table to 50. Of the two oldest rows tied at 10, a goes and b stays, so
  // among equal start times the smaller scan_id counts as older.
  Database db = open_ok(tmp.path());
  EXPECT_EQ(query(db.handle(), "SELECT count(*) FROM scan_history"), std::vector<std::string>{"50"});
  EXPECT_TRUE(query(db.handle(), "SELECT 1 FROM scan_history WHERE scan_id = 'a'").empty());
  EXPECT_EQ(query(db.handle(), "SELECT 1 FROM scan_history WHERE scan_id = 'b'").size(), 1u);
}

TEST(OpenDatabase, FailedSetUpIsRolledBackAndReported) {
  TempDir tmp;
  // A view where a table is expected: the table statement skips it, its index cannot be built.
  write_old_file(tmp.path() + "/quorvale.sqlite3", "CREATE VIEW deletion_history AS SELECT 1 AS id;");
  // The error carries kind kDatabase with the engine's own message for the failed index.
  auto db = open_database(tmp.path());
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().kind, ErrorKind::kDatabase);
  EXPECT_EQ(db.error().message, "views may not be indexed");
  // A separate raw connection shows what reached disk. Only the view remains, so settings and
  // scan_history, created earlier in the same set-up, were rolled back along with the failed
  // index.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((tmp.path() + "/quorvale.sqlite3").c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(query(raw, "SELECT name FROM sqlite_master"), std::vector<std::string>{"deletion_history"});
  sqlite3_close(raw);
}

TEST(OpenDatabase, RefusesWhatCannotBeOpenedReadWrite) {
  TempDir tmp;
  {
    SCOPED_TRACE("data folder under a regular file");
    std::string file = tmp.write("plain-file", "x");
    // The folder chain cannot be made below a regular file, and the error comes back as kNotFound
    // rather than kDatabase.
    auto db = open_database(file + "/com.quorvale.app");
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.error().kind, ErrorKind::kNotFound);  // ENOTDIR on the way down
  }
  {
    SCOPED_TRACE("a file that is not a database stays untouched");
    std::string dir = tmp.mkdir("garbage");
    // 4096 bytes of g do not start with a database header, so the engine refuses the file.
    tmp.write("garbage/quorvale.sqlite3", std::string(4096, 'g'));
    auto db = open_database(dir);
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.error(), Error::database("file is not a database"));
    // The size is unchanged, so the refused open neither truncated nor rewrote the file.
    EXPECT_EQ(std::filesystem::file_size(dir + "/quorvale.sqlite3"), 4096u);
  }
  // There are two read-only cases. ro-empty has no database at all, while ro-existing gets one
  // from a normal open before its folder becomes 0555 and its file 0444.
  std::string empty_ro = tmp.mkdir("ro-empty");
  std::string existing_ro = tmp.mkdir("ro-existing");
  { Database db = open_ok(existing_ro); }
  for (const std::string& dir : {empty_ro, existing_ro}) {
    ::chmod(dir.c_str(), 0555);
    if (std::filesystem::exists(dir + "/quorvale.sqlite3")) ::chmod((dir + "/quorvale.sqlite3").c_str(), 0444);
  }
  {
    SCOPED_TRACE("read-only folder without a database");
    // The lambda turns the result into text; "opened" would mean the open succeeded despite the
    // permissions.
    std::string text = varnolt::testing::run_unprivileged([&] {
      auto db = open_database(empty_ro);
      return db.ok() ? std::string("opened") : display_text(db.error());
    });
    // Without a writable folder the file cannot come into being, so opening itself fails.
    EXPECT_EQ(text, "Database error: unable to open database file");
  }
  {
    SCOPED_TRACE("read-only folder with an existing database");
    std::string text = varnolt::testing::run_unprivileged([&] {
      auto db = open_database(existing_ro);
      return db.ok() ? std::string("opened") : display_text(db.error());
    });
    // Here the existing file opens, but the first write of the set-up is refused, which gives a
    // different engine message.
    EXPECT_EQ(text, "Database error: attempt to write a readonly database");
  }
}

TEST(Catalogue, ScanHistoryUpsertKeepsIdentityColumnsAndReadsNullables) {
  TempDir tmp;
  Database db = open_ok(tmp.path());
  ScanHistoryRow first = scan_row("s1", 1000);
  first.drive_id = "/";
  first.persisted = true;
  ASSERT_TRUE(upsert_scan_history(db, first).ok());

  // The second upsert for s1 sets every field. The expectation below shows which of these changes
  // are kept.
  ScanHistoryRow second = scan_row("s1", 2000);
  second.root_path = "/elsewhere";
  second.root_name = "elsewhere";
  second.finished_at_ms = 3000;
  second.duration_ms = 1000;
  second.status = "partial";
  second.total_bytes = UINT64_MAX;  // stored as the engine's largest integer
  second.file_count = 4;
  second.folder_count = 2;
  second.error_count = 1;
  second.truncated = true;
  ASSERT_TRUE(upsert_scan_history(db, second).ok());

  auto rows = select_scan_history(db);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  // root_path, root_name and started_at stay as first written, and drive_id and persisted survive
  // although the second row does not set them. Every other field takes the second row's value.
  ScanHistoryRow expected = second;
  expected.root_path = "/data";
  expected.root_name = "data";
  expected.started_at_ms = 1000;
  expected.drive_id = "/";
  expected.persisted = true;
  // UINT64_MAX is beyond the engine's signed 64-bit range and reads back as INT64_MAX,
  // 9223372036854775807.
  expected.total_bytes = INT64_MAX;
  EXPECT_EQ((*rows)[0], expected);

  // Any nonzero stored value, here 7, reads as true.
  exec(db.handle(), "UPDATE scan_history SET truncated = 7");
  EXPECT_TRUE((*select_scan_history(db))[0].truncated);
  // A damaged row with negative totals reads with 0 there; the other columns stand.
  exec(db.handle(),
       "UPDATE scan_history SET total_bytes = -1, file_count = -9223372036854775808, folder_count = -3, "
       "error_count = -4");
  // Negative counts, even the smallest 64-bit integer, read as 0 without failing the select.
  auto damaged = select_scan_history(db);
  ASSERT_TRUE(damaged.ok()) << display_text(damaged.error());
  ScanHistoryRow zeroed = expected;
  zeroed.truncated = true;
  zeroed.total_bytes = zeroed.file_count = zeroed.folder_count = zeroed.error_count = 0;
  EXPECT_EQ((*damaged)[0], zeroed);
  // Unlike a bad count, a text start time fails the whole select. The message gives the column's
  // position and name.
  exec(db.handle(), "UPDATE scan_history SET started_at = 'yesterday'");
  auto bad = select_scan_history(db);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), Error::database("Column 3 (started_at) holds text where an integer is expected."));
}

TEST(Catalogue, ScanHistorySelectHonoursOrderAndLimit) {
  TempDir tmp;
  Database db = open_ok(tmp.path());
  for (auto [id, t] : std::vector<std::pair<std::string, int64_t>>{{"x", 5}, {"z", 9}, {"y", 9}}) {
    ASSERT_TRUE(upsert_scan_history(db, scan_row(id, t)).ok());
  }
  auto rows = select_scan_history(db, 2);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 2u);
  // Rows run newest start time first and, among equal times, larger scan_id first. So z precedes
  // y, and the limit of 2 drops x at time 5, matching which row the start-up trim removes.
  EXPECT_EQ((*rows)[0].scan_id, "z");
  EXPECT_EQ((*rows)[1].scan_id, "y");
}

TEST(Catalogue, DeletionHistoryKeepsTenThousandNewestTiesByIdAndFilters) {
  TempDir tmp;
  Database db = open_ok(tmp.path());
  // One explicit transaction around the 10000 inserts turns them into a single commit.
  exec(db.handle(), "BEGIN");
  // The fields are id, timestamp, operation type, path, size, result and error message. The id of
  // 0 is not used, as inserted rows get ids from 1 upward.
  DeletionHistoryRow row{0, 0, "recycle", "/p", 1, "success", std::nullopt};
  // Rows 1 and 2 share the oldest timestamp; the rest are newer.
  for (int i = 0; i < 10000; ++i) {
    // i of 0 and 1 both get timestamp 0 (ids 1 and 2), and from i 2 on the timestamp is i itself.
    // Odd i are failures carrying a message.
    row.timestamp_ms = i < 2 ? 0 : i;
    row.result = i % 2 ? "failed" : "success";
    row.error_message = i % 2 ? std::optional<std::string>("Access denied: /p") : std::nullopt;
    ASSERT_TRUE(insert_deletion_history(db, row).ok());
  }
  exec(db.handle(), "COMMIT");
  row.timestamp_ms = 20000;
  row.result = "success";
  row.error_message = std::nullopt;
  auto id = insert_deletion_history(db, row);
  ASSERT_TRUE(id.ok());
  // The 10001st row returns id 10001, leaving one row above the limit.
  EXPECT_EQ(*id, 10001);
  ASSERT_TRUE(prune_deletion_history(db).ok());
  // Pruning drops exactly one row. Ids 1 and 2 tie on the oldest timestamp and id 1 goes, so
  // min(id) becomes 2.
  EXPECT_EQ(query(db.handle(), "SELECT count(*), min(id) FROM deletion_history"), std::vector<std::string>{"10000|2"});

  auto failed = select_deletion_history(db, std::string("failed"), 2);
  ASSERT_TRUE(failed.ok());
  ASSERT_EQ(failed->size(), 2u);
  // The newest failure is i 9999, with id 10000 and timestamp 9999. The next is i 9997 with id
  // 9998, so results run newest first.
  EXPECT_EQ((*failed)[0], (DeletionHistoryRow{10000, 9999, "recycle", "/p", 1, "failed", "Access denied: /p"}));
  EXPECT_EQ((*failed)[1].id, 9998);
  auto all = select_deletion_history(db, std::nullopt, 3);
  ASSERT_TRUE(all.ok());
  // Without a filter, the row at timestamp 20000, id 10001, comes first.
  EXPECT_EQ(all->front().id, 10001);

  row.result = "gone";
  auto refused = insert_deletion_history(db, row);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::kDatabase);
  // The result column accepts only its listed values, and the engine's CHECK text comes back as a
  // kDatabase error.
  EXPECT_NE(refused.error().message.find("CHECK constraint failed"), std::string::npos);

  ASSERT_TRUE(clear_deletion_history(db).ok());
  EXPECT_TRUE(select_deletion_history(db, std::nullopt, 10)->empty());
  // Ids are never reused after clearing.
  row.result = "success";
  // The next id is 10002, so the refused insert used up no id and clearing does not restart the
  // count.
  EXPECT_EQ(*insert_deletion_history(db, row), 10002);
}

TEST(Catalogue, SearchPresetsUpsertOrderDeleteAndRetention) {
  TempDir tmp;
  Database db = open_ok(tmp.path());
  // Presets p10 through p58 at times 100 through 148 fill 49 places, and a and b at time 1 bring
  // the count to 51.
  for (int i = 0; i < 49; ++i) {
    ASSERT_TRUE(upsert_search_preset(db, {"p" + std::to_string(i + 10), "n", "{}", 100 + i}).ok());
  }
  // Two presets tie on the oldest time: the smaller id is the older one.
  // Inserted in id order so that insertion order alone would keep the wrong one.
  ASSERT_TRUE(upsert_search_preset(db, {"a", "old a", "{}", 1}).ok());
  ASSERT_TRUE(upsert_search_preset(db, {"b", "old b", "{}", 1}).ok());
  // Pruning keeps 50. a and b tie on time, and a has the smaller id and is removed, leaving p58
  // first and b last.
  ASSERT_TRUE(prune_search_presets(db).ok());
  auto presets = select_search_presets(db);
  ASSERT_TRUE(presets.ok());
  ASSERT_EQ(presets->size(), 50u);
  EXPECT_EQ(presets->front().id, "p58");
  EXPECT_EQ(presets->back().id, "b");
  EXPECT_TRUE(query(db.handle(), "SELECT 1 FROM search_presets WHERE id = 'a'").empty());

  // Upserting an existing id replaces name, JSON and time, so p11 at time 500 moves to the front.
  ASSERT_TRUE(upsert_search_preset(db, {"p11", "renamed", "{\"q\":1}", 500}).ok());
  presets = select_search_presets(db);
  EXPECT_EQ(presets->front(), (SearchPresetRow{"p11", "renamed", "{\"q\":1}", 500}));
  ASSERT_TRUE(delete_search_preset(db, "p11").ok());
  EXPECT_EQ(select_search_presets(db)->size(), 49u);
  // Deleting an id that was never saved succeeds without effect.
  ASSERT_TRUE(delete_search_preset(db, "never-saved").ok());
}

TEST(Catalogue, ValuesAreBoundNotSpliced) {
  TempDir tmp;
  Database db = open_ok(tmp.path());
  std::string hostile = "x'); DROP TABLE pinned_locations; --";
  // The text goes in as both path and name; the fields are id, path, name and time.
  ASSERT_TRUE(upsert_pinned_location(db, {"id1", hostile, hostile, 1}).ok());
  // Deleting with the text as id matches nothing, since the pin's id is id1. The one pin remains
  // with its path unchanged, so the text was stored as a value and no table was dropped.
  ASSERT_TRUE(delete_pinned_location(db, hostile).ok());
  auto pins = select_pinned_locations(db);
  ASSERT_TRUE(pins.ok());
  ASSERT_EQ(pins->size(), 1u);
  EXPECT_EQ((*pins)[0].path, hostile);
}

}  // namespace
}  // namespace varnolt::store
