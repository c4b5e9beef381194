// File-system calls of the cleanup actions: metadata without following links, the
// file-system type of a path's mount, sibling listings, and the race-safe rename.
// Nothing here follows a symbolic link: every path goes through the no-follow layer
// (no_follow.h), so a link swapped into the path between a check and an operation is refused.
// Threading: every function is safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/no_follow.h"

namespace varnolt::platform {

// What one path's entry is, read through its held parent without following any link.
struct EntryInfo {
  bool is_dir = false;
  bool is_symlink = false;
  bool mount_point = false;  // the root of a mount (a mount id other than its parent's)
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Errors through error_from_errno (not found, access denied, ...); a link on the way to
// the entry fails as link loop naming it (no_follow.h).
Result<EntryInfo> entry_info(const std::string& path);
// false when the path does not exist; an error for any other failure.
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

// Renames the held item to `new_name` inside its held parent, never replacing an existing
// entry: invalid "A sibling with that name already exists"; other errors through
// error_from_errno on the item's path. The object renamed must be `expected`
// (check_rename_object, read from the entry or handle that is renamed; on Linux the renamed
// entry is read again and put back when another object took the name meanwhile).
Status rename_entry(const HeldItem& item, const std::string& new_name, const ExpectedItem& expected);

}  // namespace varnolt::platform
