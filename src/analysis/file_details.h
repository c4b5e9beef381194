// Details of one file or folder for the details panel: live metadata read without
// following links (the item may itself be a link; it is described, not followed), plus,
// for a folder, the totals of the registered scan that holds it. Read-only; never opens a
// file's contents. The metadata reads run with a time-out so an unreachable network mount
// fails the call instead of blocking the command thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/categories.h"
#include "core/error.h"
#include "scanner/scan_registry.h"

namespace varnolt::analysis {

struct FileDetails {
  std::string path;
  std::string name;
  bool is_folder = false;  // "folder" / "file"
  uint64_t size_bytes = 0;
  std::optional<uint64_t> disk_size_bytes;
  uint64_t file_count = 0;
  uint64_t folder_count = 0;
  std::optional<int64_t> created_at_ms;
  std::optional<int64_t> modified_at_ms;
  std::optional<int64_t> accessed_at_ms;
  std::optional<std::string> extension;
  Category category = Category::kOther;
  bool is_symlink = false;
  bool is_junction = false;  // a mount point the scan holding it recorded and did not enter
  bool is_read_only = false;
  std::optional<std::string> parent_path;
};

inline constexpr std::chrono::milliseconds kDetailsTimeout{2000};

// `path`: already through the path gate (text rule, resolved, absolute).
// Failures: an ancestor that is a symbolic link → access denied "Refusing to follow link or
// reparse point: <ancestor>"; metadata failures mapped (not found / access denied / IO);
// no answer within `timeout` → IO "<path>: The file system did not respond."; lock texts.
Result<FileDetails> file_details(scanner::ScanState& scans, const std::string& path,
                                 std::chrono::milliseconds timeout = kDetailsTimeout);

}  // namespace varnolt::analysis
