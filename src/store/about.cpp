// The app version record (constants plus the machine architecture) and the privacy
// report (fixed sentences plus the open database's real paths).
#include "store/about.h"

#include "core/path_style.h"
#include "platform/platform.h"

namespace varnolt::store {

namespace {

// The folder part of a path: everything before the last separator of the native style;
// the root itself ("/", "C:\\") for a file in a root; "" when the path names no folder.
std::string parent_of(const std::string& path) {
  const bool windows = kNativePathStyle == PathStyle::kWindows;
  size_t slash = path.find_last_of(windows ? "\\/" : "/");
  if (slash == std::string::npos) return {};
  if (slash == 0) return path.substr(0, 1);
  if (windows && slash == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, slash);
}

}  // namespace

AppVersion app_version() {
  return {std::string(kAppVersion), std::string(kAppIdentifier), platform::platform_name(), platform::machine_arch()};
}

Result<PrivacyReport> privacy_report(DatabaseSlot& database) {
  std::string path;
  {
    VARNOLT_ASSIGN(auto slot, database.lock());
    if (!slot->has_value()) return Error::database("The local database is unavailable.");
    path = (*slot)->path();
  }
  PrivacyReport report;
  report.local_storage = {"Preferences and scan-summary metadata, stored locally.",
                          "Saved Search presets, stored locally.",
                          "Snapshots of past scans (folder and file names, sizes and dates), stored locally."};
  report.data_dir = parent_of(path);
  report.database_path = std::move(path);
  return report;
}

}  // namespace varnolt::store
