// Whole files kept in the data folder that must never be seen half written: a write goes to
// a temporary file in the same folder, is flushed to disk, renamed over the final name and
// the folder is flushed, so a crash at any point leaves either the old file or the new one.
// Threading: every function may run on any thread; two writers of one name must not overlap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/fd.h"
#include "platform/fs.h"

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
  // What the entry itself is (a link is kSymlink, never what it points to); on Windows a
  // file that is a reparse point is kOther.
  EntryType type = EntryType::kRegular;
};
// The regular files directly in `folder` (links, subfolders and special files left out). A
// folder that does not exist lists as empty.
Result<std::vector<FolderFile>> list_folder_files(const std::string& folder);
// Every entry directly in `folder` ("." and ".." left out), links not followed.
Result<std::vector<FolderFile>> list_folder_entries(const std::string& folder);

// A file of the data folder opened to be read back. The descriptor closes on destruction.
class RegularFile {
 public:
  // Opens `path` for reading when it is a regular file: nullopt, with nothing opened or read,
  // for anything else (a link whatever it points to, a folder, FIFO, socket or device). The
  // last component is never followed; the entry is looked at before it is opened and opened
  // without waiting, so a FIFO or device swapped in meanwhile neither blocks nor is read
  // (the descriptor must still be the regular file that was looked at). System failures
  // come through error_from_errno (a missing file is not found).
  static Result<std::optional<RegularFile>> open(const std::string& path);

  RegularFile(RegularFile&&) noexcept = default;
  RegularFile& operator=(RegularFile&&) noexcept = default;

  // The size the system reported for the opened file.
  uint64_t size_bytes() const { return size_bytes_; }
  // Reads from the current position until `length` bytes are read or the file ends;
  // returns the number read (EINTR retried).
  Result<size_t> read(char* buffer, size_t length);

 private:
  RegularFile(Fd fd, std::string path, uint64_t size) : fd_(std::move(fd)), path_(std::move(path)), size_bytes_(size) {}
  Fd fd_;
  std::string path_;
  uint64_t size_bytes_ = 0;
};

// Removes one file; a file that is already gone is not an error.
Status remove_file(const std::string& path);

}  // namespace varnolt::platform
