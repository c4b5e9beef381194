// The local SQLite database: one connection per process, kept in AppState's database slot
// and used only while that slot's lock is held. Owns the schema, the additive migrations,
// retention and the statement catalogue (every statement text the program runs).
#pragma once

#include <string>

#include "core/error.h"

struct sqlite3;

namespace varnolt::store {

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
  // The file path as opened at start-up.
  const std::string& path() const { return path_; }

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
};

// Opens `<data_dir>/quorvale.sqlite3`, applies pragmas, schema, migrations and the
// scan-history retention in one transaction.
Result<Database> open_database(const std::string& data_dir);

}  // namespace varnolt::store
