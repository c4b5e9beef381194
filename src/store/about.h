// What the program is and what it keeps: the app version record and the privacy report.
// Both are read-only; the report reads only the open connection's path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "store/database.h"

namespace varnolt::store {

inline constexpr std::string_view kAppVersion = "0.1.0";
inline constexpr std::string_view kAppIdentifier = "com.quorvale.app";

struct AppVersion {
  std::string version;
  std::string identifier;
  std::string platform;  // "windows" or "linux", the platform's name
  std::string arch;      // the machine architecture, e.g. "x86_64"
};

// Never fails.
AppVersion app_version();

struct PrivacyReport {
  std::vector<std::string> local_storage;    // the fixed two sentences
  std::vector<std::string> network_activity;  // always empty: no network requests are made
  std::string data_dir;                       // parent of database_path ("" when none)
  std::string database_path;                  // as opened at start-up
  // Scan snapshots (filled by the scan family, which owns them): their folder, how many
  // files and how many bytes it holds now.
  std::string snapshots_dir;
  uint64_t snapshot_count = 0;
  uint64_t snapshot_bytes = 0;
};

// Errors: "The database lock was poisoned." (internal), "The local database is
// unavailable." (database) when start-up could not open the file.
Result<PrivacyReport> privacy_report(DatabaseSlot& database);

}  // namespace varnolt::store
