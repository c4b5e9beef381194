// File-system calls of the cleanup actions: metadata without following links, the
// file-system type of a path's mount, sibling listings, and the race-safe rename.
// Nothing here follows a symbolic link: ancestors are opened one by one with O_NOFOLLOW,
// so a link swapped into the path between a check and an operation is refused.
// Threading: every function is safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"

namespace varnolt::platform {

// What lstat says about one path.
struct EntryInfo {
  bool is_dir = false;
  bool is_symlink = false;
  uint64_t device = 0;
  uint64_t inode = 0;
};

// lstat: errors through error_from_errno (not found, access denied, ...).
Result<EntryInfo> entry_info(const std::string& path);
// false when lstat says the path does not exist; an error for any other failure.
Result<bool> entry_exists(const std::string& path);
// The system's message for an errno-style failure ("Permission denied").
std::string system_message(const Error& e);

// The type of the file system mounted at the longest mount point above `path`, as the
// kernel names it in /proc/self/mountinfo ("ext4", "nfs4", "fuse.sshfs"). Lexical on the
// path (no link is followed). Empty when the mount table cannot be read.
std::string filesystem_type(const std::string& path);

// The names in a folder ("." and ".." excluded), raw bytes.
Result<std::vector<std::string>> list_names(const std::string& folder);

// Passes when the running user may create and remove entries in `folder`; otherwise the
// system's refusal through error_from_errno (access denied, read-only file system, ...).
Status check_folder_writable(const std::string& folder);

// Renames `from` to `to` (same parent folder), never replacing an existing `to` and never
// following a link on the way: the parent is opened component by component with
// O_NOFOLLOW. Errors: error_from_errno on the failing path.
Status rename_entry(const std::string& from, const std::string& to);

}  // namespace varnolt::platform
