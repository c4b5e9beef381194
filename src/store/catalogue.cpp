// The statement catalogue: every statement other subsystems run against the database,
// each as one typed function. Values are bound, never spliced into the text.
#include <sqlite3.h>

#include "store/database.h"
#include "store/sqlite_statement.h"

namespace varnolt::store {

using detail::Statement;

namespace {

// Each catalogue function prepares its statement afresh on every call; nothing is kept between
// calls.
Result<Statement> prepare(Database& db, std::string_view sql) {
  return Statement::prepare(db.handle(), sql);
}

// Runs a statement whose only parameter is a row limit (the retention statements).
Status run_with_limit(Database& db, std::string_view sql, int64_t limit) {
  VARNOLT_ASSIGN(Statement st, prepare(db, sql));
  VARNOLT_TRY(st.bind_i64(1, limit));
  return st.run();
}

// Unlike update_deletion_history, no count of changed rows is checked here.
Status run_with_id(Database& db, std::string_view sql, std::string_view id) {
  VARNOLT_ASSIGN(Statement st, prepare(db, sql));
  VARNOLT_TRY(st.bind_text(1, id));
  return st.run();
}

// Steps through every row, converting each with `read`.
template <typename Row, typename Read>
Result<std::vector<Row>> collect(Statement& st, Read read) {
  // Rows are appended in the order the statement yields them, so each caller's ORDER BY is the
  // order of the returned vector.
  std::vector<Row> rows;
  for (;;) {
    VARNOLT_ASSIGN(bool more, st.step());
    if (!more) return rows;
    VARNOLT_ASSIGN(Row row, read(st));
    rows.push_back(std::move(row));
  }
}

}  // namespace

// --- scan history ------------------------------------------------------------------

Status upsert_scan_history(Database& db, const ScanHistoryRow& r) {
  // On a repeated scan_id only the finishing time, duration, status, counts and truncated flag are
  // overwritten; root_path, root_name, started_at, drive_id and persisted keep the values of the
  // first insert, so a scan can be written when it starts and again when it ends.
  VARNOLT_ASSIGN(Statement st, prepare(db, R"sql(
    INSERT INTO scan_history (scan_id, root_path, root_name, started_at, finished_at,
      duration_ms, status, total_bytes, file_count, folder_count, error_count, truncated,
      drive_id, persisted)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)
    ON CONFLICT(scan_id) DO UPDATE SET
      finished_at = excluded.finished_at, duration_ms = excluded.duration_ms,
      status = excluded.status, total_bytes = excluded.total_bytes,
      file_count = excluded.file_count, folder_count = excluded.folder_count,
      error_count = excluded.error_count, truncated = excluded.truncated)sql"));
  // Parameter numbers follow the column list of the INSERT, not the order of the UPDATE clause.
  VARNOLT_TRY(st.bind_text(1, r.scan_id));
  VARNOLT_TRY(st.bind_text(2, r.root_path));
  VARNOLT_TRY(st.bind_text(3, r.root_name));
  VARNOLT_TRY(st.bind_i64(4, r.started_at_ms));
  VARNOLT_TRY(st.bind_opt_i64(5, r.finished_at_ms));
  VARNOLT_TRY(st.bind_opt_i64(6, r.duration_ms));
  VARNOLT_TRY(st.bind_text(7, r.status));
  VARNOLT_TRY(st.bind_u64(8, r.total_bytes));
  VARNOLT_TRY(st.bind_u64(9, r.file_count));
  VARNOLT_TRY(st.bind_u64(10, r.folder_count));
  VARNOLT_TRY(st.bind_u64(11, r.error_count));
  VARNOLT_TRY(st.bind_bool(12, r.truncated));
  VARNOLT_TRY(st.bind_opt_text(13, r.drive_id));
  VARNOLT_TRY(st.bind_bool(14, r.persisted));
  return st.run();
}

// Newest first; scan_id breaks ties between equal start times so the order is stable. In SQLite a
// negative LIMIT means no limit.
Result<std::vector<ScanHistoryRow>> select_scan_history(Database& db, int64_t limit) {
  VARNOLT_ASSIGN(Statement st, prepare(db, R"sql(
    SELECT scan_id, root_path, root_name, started_at, finished_at, duration_ms, status,
      total_bytes, file_count, folder_count, error_count, truncated, drive_id, persisted
    FROM scan_history ORDER BY started_at DESC, scan_id DESC LIMIT ?1)sql"));
  VARNOLT_TRY(st.bind_i64(1, limit));
  // Column indexes follow the SELECT list from 0, while bound parameters count from 1.
  return collect<ScanHistoryRow>(st, [](Statement& s) -> Result<ScanHistoryRow> {
    ScanHistoryRow r;
    VARNOLT_ASSIGN(r.scan_id, s.text(0));
    VARNOLT_ASSIGN(r.root_path, s.text(1));
    VARNOLT_ASSIGN(r.root_name, s.text(2));
    VARNOLT_ASSIGN(r.started_at_ms, s.i64(3));
    VARNOLT_ASSIGN(r.finished_at_ms, s.opt_i64(4));
    VARNOLT_ASSIGN(r.duration_ms, s.opt_i64(5));
    VARNOLT_ASSIGN(r.status, s.text(6));
    VARNOLT_ASSIGN(r.total_bytes, s.count(7));
    VARNOLT_ASSIGN(r.file_count, s.count(8));
    VARNOLT_ASSIGN(r.folder_count, s.count(9));
    VARNOLT_ASSIGN(r.error_count, s.count(10));
    VARNOLT_ASSIGN(r.truncated, s.boolean(11));
    VARNOLT_ASSIGN(r.drive_id, s.opt_text(12));
    VARNOLT_ASSIGN(r.persisted, s.boolean(13));
    return r;
  });
}

// Keeps the kScanHistoryLimit rows that select_scan_history would list first, by the same
// ordering, and deletes the rest; open_database runs this inside its set-up transaction.
Status prune_scan_history(Database& db) {
  return run_with_limit(db, R"sql(
    DELETE FROM scan_history WHERE scan_id NOT IN (
      SELECT scan_id FROM scan_history ORDER BY started_at DESC, scan_id DESC LIMIT ?1))sql",
                        kScanHistoryLimit);
}

// --- deletion history --------------------------------------------------------------

namespace {

// Binds the six written columns of a row to ?1..?6 in table order.
Status bind_deletion_columns(Statement& st, const DeletionHistoryRow& r) {
  // Shared by insert and update so ?1..?6 name the same columns in both statements; the update
  // adds the id as ?7. original_path, restored and restored_at are never written here, so an
  // update leaves them as they were and an insert leaves their defaults.
  VARNOLT_TRY(st.bind_i64(1, r.timestamp_ms));
  VARNOLT_TRY(st.bind_text(2, r.operation_type));
  VARNOLT_TRY(st.bind_text(3, r.path));
  VARNOLT_TRY(st.bind_u64(4, r.size_bytes));
  VARNOLT_TRY(st.bind_text(5, r.result));
  return st.bind_opt_text(6, r.error_message);
}

}  // namespace

Result<int64_t> insert_deletion_history(Database& db, const DeletionHistoryRow& r) {
  VARNOLT_ASSIGN(Statement st, prepare(db, R"sql(
    INSERT INTO deletion_history (timestamp, operation_type, path, size_bytes, result,
      error_message) VALUES (?1, ?2, ?3, ?4, ?5, ?6))sql"));
  VARNOLT_TRY(bind_deletion_columns(st, r));
  VARNOLT_TRY(st.run());
  // deletion_history.id is an INTEGER PRIMARY KEY, which SQLite makes the rowid, so the last
  // inserted rowid read on this connection right after the run is the new row's id.
  return static_cast<int64_t>(sqlite3_last_insert_rowid(db.handle()));
}

Status update_deletion_history(Database& db, const DeletionHistoryRow& r) {
  VARNOLT_ASSIGN(Statement st, prepare(db, R"sql(
    UPDATE deletion_history SET timestamp = ?1, operation_type = ?2, path = ?3, size_bytes = ?4,
      result = ?5, error_message = ?6 WHERE id = ?7)sql"));
  VARNOLT_TRY(bind_deletion_columns(st, r));
  VARNOLT_TRY(st.bind_i64(7, r.id));
  VARNOLT_TRY(st.run());
  // sqlite3_changes counts rows changed by the connection's latest statement; 0 means the id is
  // gone, for instance after a prune or clear, and becomes an error such as "The cleanup history
  // row 42 no longer exists."
  if (sqlite3_changes(db.handle()) != 1) {
    return Error::database("The cleanup history row " + std::to_string(r.id) + " no longer exists.");
  }
  return {};
}

// Same pattern as the scan history prune, ordered by timestamp then id, keeping
// kDeletionHistoryLimit rows.
Status prune_deletion_history(Database& db) {
  return run_with_limit(db, R"sql(
    DELETE FROM deletion_history WHERE id NOT IN (
      SELECT id FROM deletion_history ORDER BY timestamp DESC, id DESC LIMIT ?1))sql",
                        kDeletionHistoryLimit);
}

Result<std::vector<DeletionHistoryRow>> select_deletion_history(
    Database& db, const std::optional<std::string>& result_filter, int64_t limit) {
  // When ?1 is NULL every row qualifies; otherwise only rows whose result equals it exactly, such
  // as "failed", are returned.
  VARNOLT_ASSIGN(Statement st, prepare(db, R"sql(
    SELECT id, timestamp, operation_type, path, size_bytes, result, error_message
    FROM deletion_history WHERE (?1 IS NULL OR result = ?1)
    ORDER BY timestamp DESC, id DESC LIMIT ?2)sql"));
  VARNOLT_TRY(st.bind_opt_text(1, result_filter));
  VARNOLT_TRY(st.bind_i64(2, limit));
  return collect<DeletionHistoryRow>(st, [](Statement& s) -> Result<DeletionHistoryRow> {
    DeletionHistoryRow r;
    VARNOLT_ASSIGN(r.id, s.i64(0));
    VARNOLT_ASSIGN(r.timestamp_ms, s.i64(1));
    VARNOLT_ASSIGN(r.operation_type, s.text(2));
    VARNOLT_ASSIGN(r.path, s.text(3));
    VARNOLT_ASSIGN(r.size_bytes, s.u64(4));
    VARNOLT_ASSIGN(r.result, s.text(5));
    VARNOLT_ASSIGN(r.error_message, s.opt_text(6));
    return r;
  });
}

// Removes every row; since the id column uses AUTOINCREMENT, SQLite does not hand out the removed
// ids again.
Status clear_deletion_history(Database& db) {
  VARNOLT_ASSIGN(Statement st, prepare(db, "DELETE FROM deletion_history"));
  return st.run();
}

// --- search presets ----------------------------------------------------------------

Status upsert_search_preset(Database& db, const SearchPresetRow& r) {
  // A repeated id overwrites created_at as well, so re-saving a preset moves it to the front of
  // select_search_presets and keeps it longer under prune_search_presets.
  VARNOLT_ASSIGN(Statement st, prepare(db, R"sql(
    INSERT INTO search_presets (id, name, payload, created_at) VALUES (?1, ?2, ?3, ?4)
    ON CONFLICT(id) DO UPDATE SET name = excluded.name, payload = excluded.payload,
      created_at = excluded.created_at)sql"));
  VARNOLT_TRY(st.bind_text(1, r.id));
  VARNOLT_TRY(st.bind_text(2, r.name));
  VARNOLT_TRY(st.bind_text(3, r.payload));
  VARNOLT_TRY(st.bind_i64(4, r.created_at_ms));
  return st.run();
}

Result<std::vector<SearchPresetRow>> select_search_presets(Database& db) {
  VARNOLT_ASSIGN(Statement st, prepare(db, R"sql(
    SELECT id, name, payload, created_at FROM search_presets
    ORDER BY created_at DESC, id DESC)sql"));
  return collect<SearchPresetRow>(st, [](Statement& s) -> Result<SearchPresetRow> {
    SearchPresetRow r;
    VARNOLT_ASSIGN(r.id, s.text(0));
    VARNOLT_ASSIGN(r.name, s.text(1));
    VARNOLT_ASSIGN(r.payload, s.text(2));
    VARNOLT_ASSIGN(r.created_at_ms, s.i64(3));
    return r;
  });
}

Status delete_search_preset(Database& db, std::string_view id) {
  return run_with_id(db, "DELETE FROM search_presets WHERE id = ?1", id);
}

// Keeps the kSearchPresetLimit most recently created presets under the same ordering as
// select_search_presets.
Status prune_search_presets(Database& db) {
  return run_with_limit(db, R"sql(
    DELETE FROM search_presets WHERE id NOT IN (
      SELECT id FROM search_presets ORDER BY created_at DESC, id DESC LIMIT ?1))sql",
                        kSearchPresetLimit);
}

// --- pinned locations --------------------------------------------------------------

Status upsert_pinned_location(Database& db, const PinnedLocationRow& r) {
  VARNOLT_ASSIGN(Statement st, prepare(db, R"sql(
    INSERT INTO pinned_locations (id, path, name, pinned_at) VALUES (?1, ?2, ?3, ?4)
    ON CONFLICT(id) DO UPDATE SET path = excluded.path, name = excluded.name,
      pinned_at = excluded.pinned_at)sql"));
  VARNOLT_TRY(st.bind_text(1, r.id));
  VARNOLT_TRY(st.bind_text(2, r.path));
  VARNOLT_TRY(st.bind_text(3, r.name));
  VARNOLT_TRY(st.bind_i64(4, r.pinned_at_ms));
  return st.run();
}

// Latest pin first; equal pin times fall back to name order, and rows with the same time and name
// have no fixed order.
Result<std::vector<PinnedLocationRow>> select_pinned_locations(Database& db) {
  VARNOLT_ASSIGN(Statement st, prepare(db, R"sql(
    SELECT id, path, name, pinned_at FROM pinned_locations
    ORDER BY pinned_at DESC, name ASC)sql"));
  return collect<PinnedLocationRow>(st, [](Statement& s) -> Result<PinnedLocationRow> {
    PinnedLocationRow r;
    VARNOLT_ASSIGN(r.id, s.text(0));
    VARNOLT_ASSIGN(r.path, s.text(1));
    VARNOLT_ASSIGN(r.name, s.text(2));
    VARNOLT_ASSIGN(r.pinned_at_ms, s.i64(3));
    return r;
  });
}

Status delete_pinned_location(Database& db, std::string_view id) {
  return run_with_id(db, "DELETE FROM pinned_locations WHERE id = ?1", id);
}

// --- settings ----------------------------------------------------------------------

Result<std::optional<std::string>> select_settings_payload(Database& db) {
  // The table's CHECK (id = 1) allows at most one settings row, so a single step is enough.
  VARNOLT_ASSIGN(Statement st, prepare(db, "SELECT payload FROM settings WHERE id = 1"));
  VARNOLT_ASSIGN(bool row, st.step());
  // No row yet, as on a fresh database, gives an empty optional rather than an error.
  if (!row) return std::optional<std::string>();
  VARNOLT_ASSIGN(std::string payload, st.text(0));
  return std::optional<std::string>(std::move(payload));
}

Status upsert_settings_payload(Database& db, std::string_view payload) {
  // Always writes row 1: the first call inserts it and later calls replace only the payload.
  VARNOLT_ASSIGN(Statement st, prepare(db, R"sql(
    INSERT INTO settings (id, payload) VALUES (1, ?1)
    ON CONFLICT(id) DO UPDATE SET payload = excluded.payload)sql"));
  VARNOLT_TRY(st.bind_text(1, payload));
  return st.run();
}

}  // namespace varnolt::store
