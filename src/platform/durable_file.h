// Whole files kept in the data folder that must never be seen half written: a write goes to
// a temporary file in the same folder, is flushed to disk, renamed over the final name and
// the folder is flushed, so a crash at any point leaves either the old file or the new one.
// Threading: every function may run on any thread; two writers of one name must not overlap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace varnolt::platform {

// Temporary files end in this suffix and start with a dot; a folder sweep may remove them.
inline constexpr std::string_view kPartialFileSuffix = ".partial";

// Writes `bytes` as `<folder>/<name>` (mode 0600) through `<folder>/.<name>.<pid>.partial`:
// write, fsync, rename, fsync of the folder. On any failure the temporary file is removed
// and the old `<name>`, if any, is untouched. Errors: the system's (full disk → input-output
// "No space left on device", read-only → input-output or access denied).
Status write_file_durably(const std::string& folder, const std::string& name, std::string_view bytes);

struct FolderFile {
  std::string name;
  uint64_t size_bytes = 0;  // st_size
};
// The regular files directly in `folder` (links and subfolders left out). A folder that does
// not exist lists as empty.
Result<std::vector<FolderFile>> list_folder_files(const std::string& folder);

// Removes one file; a file that is already gone is not an error.
Status remove_file(const std::string& path);

}  // namespace varnolt::platform
