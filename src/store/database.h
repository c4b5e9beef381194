// The local SQLite database: one connection per process, kept in AppState's database slot
// and used only while that slot's lock is held. Owns the schema, the additive migrations,
// retention and the statement catalogue (every statement text the program runs).
// Threading: a Database is not thread-safe by itself (opened without the engine's own
// mutex); the slot's lock serialises every call below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/guarded.h"

struct sqlite3;

namespace varnolt::store {

inline constexpr std::string_view kDatabaseFileName = "quorvale.sqlite3";
inline constexpr int kBusyTimeoutMs = 5000;

// Retention: rows kept per table, newest first by the table's documented order.
inline constexpr int64_t kScanHistoryLimit = 50;
inline constexpr int64_t kDeletionHistoryLimit = 10000;
inline constexpr int64_t kSearchPresetLimit = 50;

class Database {
 public:
  Database() = default;
  explicit Database(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  Database(Database&& o) noexcept : db_(o.db_), path_(std::move(o.path_)) { o.db_ = nullptr; }
  Database& operator=(Database&& o) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  sqlite3* handle() const { return db_; }
  // The file path as opened at start-up (data folder joined with the file name).
  const std::string& path() const { return path_; }

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
};

// AppState's database slot: empty when start-up could not open the file; never emptied
// once filled.
using DatabaseSlot = Guarded<std::optional<Database>>;

// Opens `<data_dir>/quorvale.sqlite3` (creating the folder chain and the file), applies
// the pragmas, then schema, migrations and the scan-history retention in one transaction
// that is rolled back on any failure. Errors: the folder's platform error, or a database
// error with the engine's text. A file the engine could open only read-only is refused
// ("attempt to write a readonly database"): every later write would fail.
Result<Database> open_database(const std::string& data_dir);

// One IMMEDIATE transaction on the connection: rolled back when destroyed uncommitted.
// Invariant: the caller holds the database slot's lock for the transaction's whole life.
class Transaction {
 public:
  static Result<Transaction> begin(Database& db);
  Transaction(Transaction&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(Database& db) : db_(&db) {}
  Database* db_;
};

// Adds `column` with `type` to `table` unless a column of exactly that name exists.
// The three names are the program's own constants (the migration list), never input.
Status ensure_column(Database& db, std::string_view table, std::string_view column,
                     std::string_view type);

// --- statement catalogue -----------------------------------------------------------
// Every function runs prepared statements with bound parameters. Failures are database
// errors carrying the engine's message (or its result-code description).

// One scan summary (written by the scan job). Times are ms since 1970 UTC.
struct ScanHistoryRow {
  std::string scan_id;
  std::string root_path;
  std::string root_name;
  int64_t started_at_ms = 0;
  std::optional<int64_t> finished_at_ms;
  std::optional<int64_t> duration_ms;
  std::string status;
  uint64_t total_bytes = 0;
  uint64_t file_count = 0;
  uint64_t folder_count = 0;
  uint64_t error_count = 0;
  bool truncated = false;
  std::optional<std::string> drive_id;
  bool persisted = false;
  bool operator==(const ScanHistoryRow&) const = default;
};

// Inserts the row; an existing scan id keeps root path, root name, start time, drive id
// and persisted, and takes the other columns from `row`.
Status upsert_scan_history(Database& db, const ScanHistoryRow& row);
// Newest first (started_at desc, then scan_id desc), at most `limit` rows. A column of
// the wrong type fails the read; a negative byte total or count reads as 0.
Result<std::vector<ScanHistoryRow>> select_scan_history(Database& db,
                                                        int64_t limit = kScanHistoryLimit);
// Keeps the kScanHistoryLimit newest rows.
Status prune_scan_history(Database& db);

// One audit-log row. `result` is "success", "failed" or "recoverable-in-Recycle-Bin"
// (the table refuses anything else).
struct DeletionHistoryRow {
  int64_t id = 0;  // assigned by the table; ignored on insert
  int64_t timestamp_ms = 0;
  std::string operation_type;
  std::string path;
  uint64_t size_bytes = 0;
  std::string result;
  std::optional<std::string> error_message;
  bool operator==(const DeletionHistoryRow&) const = default;
};

// Returns the new row's id (ids are never reused).
Result<int64_t> insert_deletion_history(Database& db, const DeletionHistoryRow& row);
// Rewrites every column of the row `row.id`; a row that is gone (cleared meanwhile) fails.
Status update_deletion_history(Database& db, const DeletionHistoryRow& row);
// Keeps the kDeletionHistoryLimit newest rows (timestamp desc, then id desc).
Status prune_deletion_history(Database& db);
// Newest first; `result_filter` empty means every result.
Result<std::vector<DeletionHistoryRow>> select_deletion_history(
    Database& db, const std::optional<std::string>& result_filter, int64_t limit);
Status clear_deletion_history(Database& db);

// One saved search; `payload` is the preset's JSON text, stored as given.
struct SearchPresetRow {
  std::string id;
  std::string name;
  std::string payload;
  int64_t created_at_ms = 0;
  bool operator==(const SearchPresetRow&) const = default;
};

Status upsert_search_preset(Database& db, const SearchPresetRow& row);
// Newest first (created_at desc, then id desc).
Result<std::vector<SearchPresetRow>> select_search_presets(Database& db);
Status delete_search_preset(Database& db, std::string_view id);
// Keeps the kSearchPresetLimit newest presets.
Status prune_search_presets(Database& db);

// One pin; `id` is the path id of `path`.
struct PinnedLocationRow {
  std::string id;
  std::string path;
  std::string name;
  int64_t pinned_at_ms = 0;
  bool operator==(const PinnedLocationRow&) const = default;
};

Status upsert_pinned_location(Database& db, const PinnedLocationRow& row);
// Most recently pinned first, then by name in the engine's default text order.
Result<std::vector<PinnedLocationRow>> select_pinned_locations(Database& db);
Status delete_pinned_location(Database& db, std::string_view id);

// The settings payload of row 1, or nullopt when no row was ever written.
Result<std::optional<std::string>> select_settings_payload(Database& db);
Status upsert_settings_payload(Database& db, std::string_view payload);

}  // namespace varnolt::store
