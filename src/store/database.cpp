// Opening the database: folder, connection flags, pragmas, then schema, additive
// migrations and the start-up retention inside one transaction.
// Invariants:
//  1. Migrations only add columns; a file from any earlier build opens without loss.
//  2. Either the whole set-up transaction commits or nothing of it stays (rollback).
//  3. A returned Database is open read-write; otherwise no connection is kept.
#include "store/database.h"

#include <sqlite3.h>

#include "core/text.h"
#include "platform/platform.h"
#include "store/sqlite_statement.h"

namespace varnolt::store {

using detail::db_error;
using detail::exec;
using detail::Statement;

Database& Database::operator=(Database&& o) noexcept {
  if (this != &o) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = o.db_;
    path_ = std::move(o.path_);
    o.db_ = nullptr;
  }
  return *this;
}

Database::~Database() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

namespace {

// Tables and indexes, in creation order.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  payload TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS scan_history (
  scan_id TEXT PRIMARY KEY,
  root_path TEXT NOT NULL,
  root_name TEXT NOT NULL,
  started_at INTEGER NOT NULL,
  finished_at INTEGER,
  duration_ms INTEGER,
  status TEXT NOT NULL,
  total_bytes INTEGER NOT NULL,
  file_count INTEGER NOT NULL,
  folder_count INTEGER NOT NULL,
  error_count INTEGER NOT NULL,
  truncated INTEGER NOT NULL,
  drive_id TEXT,
  persisted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS scan_history_started_at ON scan_history (started_at DESC);
CREATE TABLE IF NOT EXISTS deletion_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  timestamp INTEGER NOT NULL,
  operation_type TEXT NOT NULL,
  path TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  result TEXT NOT NULL CHECK (result IN ('success', 'failed', 'recoverable-in-Recycle-Bin')),
  error_message TEXT,
  original_path TEXT,
  restored INTEGER NOT NULL DEFAULT 0,
  restored_at INTEGER
);
CREATE INDEX IF NOT EXISTS deletion_history_timestamp ON deletion_history (timestamp DESC, id DESC);
CREATE TABLE IF NOT EXISTS search_presets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  payload TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS pinned_locations (
  id TEXT PRIMARY KEY,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  pinned_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS pinned_locations_pinned_at ON pinned_locations (pinned_at DESC);
)sql";

struct Migration {
  const char* table;
  const char* column;
  const char* type;
};

// Applied in this order; each is a no-op on a file that already has the column.
constexpr Migration kMigrations[] = {
    {"scan_history", "drive_id", "TEXT"},
    {"scan_history", "persisted", "INTEGER NOT NULL DEFAULT 0"},
    {"deletion_history", "original_path", "TEXT"},
    {"deletion_history", "restored", "INTEGER NOT NULL DEFAULT 0"},
    {"deletion_history", "restored_at", "INTEGER"},
};

Status set_busy_timeout(sqlite3* db) {
  int rc = sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return rc == SQLITE_OK ? Status{} : db_error(db, rc);
}

// Steps inside the set-up transaction: schema, migrations, retention.
Status prepare_schema(Database& db) {
  VARNOLT_TRY(exec(db.handle(), kSchema));
  for (const Migration& m : kMigrations) VARNOLT_TRY(ensure_column(db, m.table, m.column, m.type));
  return prune_scan_history(db);
}

}  // namespace

Status ensure_column(Database& db, std::string_view table, std::string_view column,
                     std::string_view type) {
  // Table and column names cannot be bound as parameters; they come from kMigrations only.
  VARNOLT_ASSIGN(Statement info,
                 Statement::prepare(db.handle(), "PRAGMA table_info(" + std::string(table) + ")"));
  for (;;) {
    VARNOLT_ASSIGN(bool row, info.step());
    if (!row) break;
    VARNOLT_ASSIGN(std::string name, info.text(1));
    if (name == column) return {};
  }
  std::string alter = "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) +
                      " " + std::string(type);
  return exec(db.handle(), alter.c_str());
}

Result<Database> open_database(const std::string& data_dir) {
  VARNOLT_TRY(platform::make_dirs(data_dir));
  std::string path = join_path(data_dir, kDatabaseFileName);

  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // From here the Database owns the handle, so every early return closes it.
  Database db(raw, path);
  if (rc != SQLITE_OK) return db_error(raw, rc);
  VARNOLT_TRY(set_busy_timeout(db.handle()));

  // The answers of these pragmas are not inspected (WAL may be refused on some media).
  VARNOLT_TRY(exec(db.handle(), "PRAGMA journal_mode = WAL"));
  VARNOLT_TRY(exec(db.handle(), "PRAGMA foreign_keys = ON"));
  VARNOLT_TRY(set_busy_timeout(db.handle()));

  // The engine falls back to read-only when the file is not writable; such a connection
  // would fail every save later, so it counts as not opened.
  if (sqlite3_db_readonly(db.handle(), "main") == 1) {
    return Error::database(sqlite3_errstr(SQLITE_READONLY));
  }

  VARNOLT_TRY(exec(db.handle(), "BEGIN DEFERRED"));
  Status prepared = prepare_schema(db);
  if (prepared.ok()) prepared = exec(db.handle(), "COMMIT");
  if (!prepared.ok()) {
    // Undo whatever part of the set-up ran; the original failure is what is reported.
    if (sqlite3_get_autocommit(db.handle()) == 0) (void)exec(db.handle(), "ROLLBACK");
    return std::move(prepared).error();
  }
  return db;
}

namespace {

Status exec_fixed(Database& db, const char* sql) {
  int rc = sqlite3_exec(db.handle(), sql, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return {};
  const char* message = sqlite3_errmsg(db.handle());
  return Error::database(message && *message ? message : sqlite3_errstr(rc));
}

}  // namespace

Result<Transaction> Transaction::begin(Database& db) {
  VARNOLT_TRY(exec_fixed(db, "BEGIN IMMEDIATE"));
  return Transaction(db);
}

Transaction::~Transaction() {
  if (db_ && sqlite3_get_autocommit(db_->handle()) == 0) (void)exec_fixed(*db_, "ROLLBACK");
}

Status Transaction::commit() {
  Database* db = db_;
  db_ = nullptr;
  Status s = exec_fixed(*db, "COMMIT");
  if (!s.ok() && sqlite3_get_autocommit(db->handle()) == 0) (void)exec_fixed(*db, "ROLLBACK");
  return s;
}

}  // namespace varnolt::store
