// Quick Wins: space in a finished scan that its owner can usually give back, each win with
// exactly the folders (or, for large media, the files) it totals. A folder qualifies only on
// evidence: a project marker beside it (package.json beside node_modules, Cargo.toml beside
// target), a marker inside it (pyvenv.cfg, CACHEDIR.TAG, only compiled Python files), a known
// location of the catalogue, a profile's Downloads folder or a Trash laid out as Trash is.
// Nothing inside the protected system area, a package manager's or version control's
// territory, or an earlier match is ever counted, so a nested match counts once (its
// outermost) and the wins never overlap. Reads the index under its read lock (registry lock
// first); never touches the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "scanner/scan_registry.h"
#include "signatures/catalogue.h"
#include "signatures/environment.h"

namespace varnolt::analysis {

// The ids, in the order a folder is tested against them (the first that holds claims it).
// "large-media" lists files; every other win lists folders.
inline constexpr std::string_view kQuickWinIds[] = {"development", "caches", "temp", "downloads", "recycle-bin",
                                                    "large-media"};

// Files at least this large with a media extension make "large-media".
inline constexpr uint64_t kLargeMediaBytes = 104857600;

struct QuickWinItem {
  std::string path;
  std::string name;
  bool is_folder = true;
  uint64_t size_bytes = 0;
  std::optional<uint64_t> disk_size_bytes;
  uint64_t file_count = 0;  // a file counts 1
  std::string evidence;     // why it qualifies, one short sentence for the user
};

struct QuickWin {
  std::string id;
  uint64_t size_bytes = 0;
  std::optional<uint64_t> disk_size_bytes;  // absent when any item lacks one
  uint64_t file_count = 0;
  std::vector<QuickWinItem> items;  // largest first (logical size), ties by path
};

struct QuickWinReport {
  std::vector<QuickWin> wins;  // only wins with at least one item; largest first
  uint64_t total_bytes = 0;    // the items never overlap, so this is their plain sum
  std::optional<uint64_t> total_disk_bytes;
};

struct QuickWinContext {
  // Null: no catalogue (it failed to load); its rules (known caches, temporary folders,
  // Python environments) then match nothing.
  const signatures::Catalogue* catalogue = nullptr;
  signatures::EnvLookup env;
  // True for a path deletion refuses as a protected system location; such a folder and
  // everything below it is never a win.
  std::function<bool(std::string_view path)> is_protected;
};

// Errors: the reports' "Unknown scan <id>." and "The scan is still running.", broken locks.
Result<QuickWinReport> quick_wins(scanner::ScanState& scans, const std::string& scan_id, const QuickWinContext& ctx);

}  // namespace varnolt::analysis
