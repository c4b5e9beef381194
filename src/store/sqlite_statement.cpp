// Prepared statements and engine errors for the store. Only this file and database.cpp
// talk to the engine's C interface.
#include "store/sqlite_statement.h"

#include <limits>

namespace varnolt::store::detail {

// Masking with 0xff compares primary codes, so an extended code still matches. For example, a
// unique-constraint error (2067) masks to 19, the generic constraint code.
Error db_error(sqlite3* db, int rc) {
  // The connection's message belongs to the last failing call; use it only when it is
  // about this failure, else fall back to the generic description of the code.
  if (db != nullptr && (sqlite3_errcode(db) & 0xff) == (rc & 0xff)) {
    const char* msg = sqlite3_errmsg(db);
    // An empty message falls back to the generic description.
    if (msg != nullptr && *msg != '\0') return Error::database(msg);
  }
  return Error::database(sqlite3_errstr(rc));
}

Status exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return {};
  // The engine's message is copied before sqlite3_free releases it. sqlite3_free does nothing when
  // `msg` is null.
  std::string text = msg != nullptr ? msg : sqlite3_errstr(rc);
  sqlite3_free(msg);
  return Error::database(std::move(text));
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Passing the byte length means the view does not need a terminating NUL.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // On failure the engine leaves `stmt` null, and finalizing a null statement does nothing.
    sqlite3_finalize(stmt);
    return db_error(db, rc);
  }
  return Statement(db, stmt);
}

Statement::~Statement() {
  // A moved-from Statement holds null, so only one owner finalizes the handle.
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Status Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return {};
  return db_error(db_, rc);
}

Status Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes the engine copy the bytes, so `value` may end right after this call.
  return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                        SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_i64(int index, int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind_u64(int index, uint64_t value) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // For example, 18446744073709551615 is stored as 9223372036854775807.
  return bind_i64(index, static_cast<int64_t>(value > kMax ? kMax : value));
}

Status Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

Status Statement::bind_opt_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

Status Statement::bind_opt_i64(int index, const std::optional<int64_t>& value) {
  return value ? bind_i64(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, such as a busy or constraint error, becomes a database error.
  return db_error(db_, rc);
}

Status Statement::run() {
  VARNOLT_ASSIGN(bool row, step());
  (void)row;  // statements run this way return no rows
  return {};
}

namespace {

const char* storage_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real number";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    default: return "null";
  }
}

}  // namespace

Error Statement::conversion_error(int col, const char* expected) const {
  // The message reads like "Column 3 (x) holds text where an integer is expected."
  const char* name = sqlite3_column_name(stmt_, col);
  return Error::database("Column " + std::to_string(col) + " (" + (name ? name : "?") +
                         ") holds " + storage_name(sqlite3_column_type(stmt_, col)) +
                         " where " + expected + " is expected.");
}

Result<std::string> Statement::text(int col) const {
  // The type is checked first because sqlite3_column_text would convert other types without
  // complaint. The length is read after the text pointer, and a null pointer reads as empty text.
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return conversion_error(col, "text");
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<std::optional<std::string>> Statement::opt_text(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::string>();
  VARNOLT_ASSIGN(std::string v, text(col));
  return std::optional<std::string>(std::move(v));
}

Result<int64_t> Statement::i64(int col) const {
  // Nothing is converted: a real number such as 3.0 fails this read.
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return conversion_error(col, "an integer");
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::optional<int64_t>> Statement::opt_i64(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<int64_t>();
  VARNOLT_ASSIGN(int64_t v, i64(col));
  return std::optional<int64_t>(v);
}

Result<uint64_t> Statement::u64(int col) const {
  VARNOLT_ASSIGN(int64_t v, i64(col));
  // Unlike count, a negative value here fails the read instead of reading as 0.
  if (v < 0) return conversion_error(col, "a non-negative integer");
  return static_cast<uint64_t>(v);
}

Result<uint64_t> Statement::count(int col) const {
  VARNOLT_ASSIGN(int64_t v, i64(col));
  return v < 0 ? uint64_t{0} : static_cast<uint64_t>(v);
}

Result<bool> Statement::boolean(int col) const {
  VARNOLT_ASSIGN(int64_t v, i64(col));
  // For example, a stored 2 or -1 reads as true.
  return v != 0;
}

}  // namespace varnolt::store::detail
