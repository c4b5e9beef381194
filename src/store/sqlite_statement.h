// Internal to src/store: a prepared statement with typed binds and checked column reads,
// and the one function that turns an engine result code into a database Error.
// Statement texts are always constants; values only ever travel as bound parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "core/error.h"

namespace varnolt::store::detail {

// The engine's message for `rc` when the connection holds one for it, otherwise the
// description of the result code.
Error db_error(sqlite3* db, int rc);

// Runs statement text without parameters (pragmas, schema, transaction control).
Status exec(sqlite3* db, const char* sql);

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Parameters are 1-based, matching ?1, ?2, ... in the statement text.
  Status bind_text(int index, std::string_view value);
  Status bind_i64(int index, int64_t value);
  // Byte counts above the engine's signed range are stored as its maximum.
  Status bind_u64(int index, uint64_t value);
  Status bind_bool(int index, bool value) { return bind_i64(index, value ? 1 : 0); }
  Status bind_null(int index);
  Status bind_opt_text(int index, const std::optional<std::string>& value);
  Status bind_opt_i64(int index, const std::optional<int64_t>& value);

  // true: a row is ready; false: the statement is done.
  Result<bool> step();
  // Runs a statement that returns no rows.
  Status run();

  // Column reads (0-based). A value of another storage type fails with a conversion text.
  Result<std::string> text(int col) const;
  Result<std::optional<std::string>> opt_text(int col) const;
  Result<int64_t> i64(int col) const;
  Result<std::optional<int64_t>> opt_i64(int col) const;
  Result<uint64_t> u64(int col) const;
  // An integer read as a count or byte total: a negative stored value reads as 0, so one
  // damaged row shows a zero there instead of failing every read that includes it.
  Result<uint64_t> count(int col) const;
  // Any non-zero integer is true.
  Result<bool> boolean(int col) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Status check_bind(int rc);
  Error conversion_error(int col, const char* expected) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

}  // namespace varnolt::store::detail
