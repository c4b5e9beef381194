// Directory walking calls for the scanner: opening a directory without passing through any
// symbolic link (the no-follow layer of no_follow.h), listing it in large batches, and reading an
// entry's metadata relative to its directory's descriptor without following links.
// These calls report failures as the system's error number (0 = success) so the hot walk
// loop allocates nothing; error_message() gives the system's text for a number.
// Threading: every function may run on any thread; a DirectoryReader belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fd.h"

namespace varnolt::platform {

enum class EntryType : uint8_t { kDirectory, kRegular, kSymlink, kOther /* fifo, socket, device */ };

// Metadata of one entry, links not followed.
struct EntryStat {
  EntryType type = EntryType::kOther;
  uint64_t size_bytes = 0;
  uint64_t allocated_bytes = 0;  // st_blocks × 512
  uint64_t device = 0;           // packed major/minor of the file system holding it
  uint64_t inode = 0;
  uint64_t link_count = 0;
  // The root of a mount (also a bind mount on the same device); on Windows any folder that
  // is a reparse point but not a symbolic link (junction, volume mount point, cloud folder).
  bool mount_root = false;
  uint64_t mount_id = 0;    // the mount holding the entry (0 when the kernel has none)
  std::optional<int64_t> modified_at_ms;  // absent before 1970
  std::optional<int64_t> created_at_ms;   // absent when the file system has none
  // Hidden from ordinary listings: a name starting with "." on POSIX, the hidden or system
  // attribute on Windows.
  bool hidden = false;
  // Windows: the reparse tag of a reparse point (0 otherwise, and always 0 on POSIX).
  uint32_t reparse_tag = 0;
};

// Opens `path` as a directory for listing. Refuses (ELOOP) when any component of the path,
// the last included, is a symbolic link. Returns 0 or the error number.
int open_directory(const std::string& path, Fd& out);
// The same for the entry `name` of the open directory `parent`: one component is looked
// up, and it must not be a link.
int open_directory_at(const Fd& parent, const char* name, Fd& out);

// How many folder levels a walk that holds one descriptor per level may open at once: the
// descriptor limit (RLIMIT_NOFILE) less a reserve for the rest of the process on POSIX;
// Windows sets no such limit on handles (SIZE_MAX).
size_t folder_depth_limit();
// The start of the sentence refusing a tree deeper than that, for the caller to end with
// what happened: "<path> holds folders nested more than <levels> levels deep, more than the
// open-file limit lets Varnolt walk safely".
inline std::string too_deep_text(const std::string& path, size_t levels) {
  return path + " holds folders nested more than " + std::to_string(levels) +
         " levels deep, more than the open-file limit lets Varnolt walk safely";
}

// Metadata of `name` inside the directory `dir` (no link followed, no automount).
int stat_at(const Fd& dir, const char* name, EntryStat& out);
// Metadata of `path` itself (no link followed).
int stat_path(const std::string& path, EntryStat& out);
// Looks at every component of the absolute `path` from the root down without following any:
// 0 when none is a symbolic link (or, on Windows, a junction or other name-surrogate
// reparse point); link_refusal_error() with `offending` naming the first such component; or
// the error number of the first component that cannot be read, `offending` naming it.
int find_link_on_path(const std::string& path, std::string& offending);

// Lists a directory in large batches (getdents64). "." and ".." are skipped.
class DirectoryReader {
 public:
  explicit DirectoryReader(const Fd& dir);
  // A reader with no folder yet: reset() starts one. A reader reused for many folders
  // keeps its buffer (a walk lists tens of thousands of folders per thread).
  DirectoryReader();
  ~DirectoryReader();
  void reset(const Fd& dir);
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // Sets `name` (NUL-terminated, valid until the next call) and returns 0; returns 0 with
  // `done` set at the end; returns the error number when reading failed.
  int next(const char*& name, size_t& length, bool& done);
  // Entries already read from the system and not yet returned by next(): a lower bound of
  // what the folder still holds, known without another system call.
  size_t pending() const;

 private:
#if defined(_WIN32)
 public:
  struct State;  // defined in win32/fs_win32.cpp

 private:
  State* state_ = nullptr;
#else
  int fd_;
  char* buf_;
  size_t len_ = 0;
  size_t pos_ = 0;
#endif
};

// Calls `on_entry(name, length)` for every entry of `dir`, in listing order (`name` is valid
// during the call only). Returns 0 at the end, or the error number of the read that failed:
// the entries before it have been handed over.
template <class OnEntry>
int list_entries(const Fd& dir, OnEntry&& on_entry) {
  DirectoryReader reader(dir);
  for (;;) {
    const char* name = nullptr;
    size_t len = 0;
    bool done = false;
    if (int err = reader.next(name, len, done)) return err;
    if (done) return 0;
    on_entry(name, len);
  }
}

// The system's text for an error number ("Permission denied").
std::string error_message(int err);
// Processors the system reports for this process (0 when unknown).
unsigned processor_count();
// The canonical form of an existing path (links resolved), when it can be computed.
std::optional<std::string> canonical_path(const std::string& path);

// Error-number classes the walker distinguishes.
bool is_not_found_error(int err);      // ENOENT, ENOTDIR
bool is_access_error(int err);         // EACCES, EPERM
bool is_link_refusal_error(int err);   // ELOOP from a refused link
// The error number a refused link is reported with (ELOOP; ERROR_STOPPED_ON_SYMLINK on Windows).
int link_refusal_error();
bool is_name_too_long_error(int err);  // ENAMETOOLONG

}  // namespace varnolt::platform

namespace varnolt::platform {
// This process's id.
unsigned long process_id();
}  // namespace varnolt::platform
