// Private to the posix platform files: the one open that follows no link, used by the
// no-follow layer (no_follow.h), the scanner's directory opens and every cleanup call.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "platform/fd.h"
#include "platform/fs.h"

namespace varnolt::platform::posix {

// Where an open without links failed: the error number and the path text (relative to the
// starting folder's text) at which it failed; for a link, the link itself.
struct OpenFailure {
  int err = 0;
  std::string at;
  bool link = false;  // `at` is a symbolic link (err is ELOOP)
};

// Opens `path` relative to `dir` (AT_FDCWD or an open folder; an absolute `path` ignores
// it) with `flags` (O_NOFOLLOW and O_CLOEXEC are added), following no link in any
// component, the last included: openat2 with RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
// where the kernel has no openat2 (ENOSYS), a walk that opens one component at a time
// with O_NOFOLLOW. A link met on the way fails with `link` set; a link as the last
// component is refused too, except that O_PATH without O_DIRECTORY opens it as itself (as
// O_PATH | O_NOFOLLOW always does). Returns 0 or the errno.
int open_no_follow(int dir, const std::string& path, int flags, Fd& out, OpenFailure* failure = nullptr);

// The statx fields every metadata read asks for, and their EntryStat (links not followed:
// a link is described, times before 1970 and absent birth times are absent).
inline constexpr unsigned kEntryStatxMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE |
                                            STATX_BLOCKS | STATX_MTIME | STATX_BTIME | STATX_MNT_ID;
EntryStat entry_from_statx(const struct statx& sx);

// Where an entry lies: its device, inode and mount, and what it occupies on disk.
struct MountIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t mount_id = 0;  // 0 when the kernel gives none
  uint64_t allocated_bytes = 0;  // st_blocks × 512
  bool mount_root = false;
  bool is_dir = false;
};
// statx of `name` in `dir` (no link followed, no automount), or of the open folder `fd`.
// Return 0 or the errno.
int identify(int dir, const char* name, MountIdentity& out);
int identify_self(int fd, MountIdentity& out);
// True when `folder` is the root of a mount or lies on another mount or device than `home`.
bool other_mount(const MountIdentity& folder, const MountIdentity& home);

// Opens the subfolder `name` of `parent` for listing without following a link and checks
// it is the folder `seen` described. Returns 0, the errno of the open, or kNotSeen when a
// link or another object took the name (subfolder_error words each for `path`: kNotSeen,
// ELOOP and ENOTDIR as the changed-type refusal of a deletion).
inline constexpr int kNotSeen = -1;
int open_subfolder(int parent, const char* name, const MountIdentity& seen, Fd& out);
Error subfolder_error(int err, const std::string& path);

// Walks the tree below the open folder `dir` (its path `path` for messages) without
// following links and returns the first entry that lies on another mount than `home`
// (a mount point: a bind mount from the same disk or of a single file included), or none.
// A tree deeper than a walk may open is refused with too_deep_text(path, levels) followed
// by "; " and `outcome` (what the caller did: "nothing was deleted.").
Result<std::optional<std::string>> find_mount_inside(int dir, const std::string& path, const MountIdentity& home,
                                                     const char* outcome);

// Test seam: forces the component walk as if the kernel had no openat2.
void set_openat2_unavailable_for_testing(bool unavailable);
// Test seam: runs after a folder passed the mount walk and before its removal starts, with
// the item's path, so a test can mount something in the window another program would use.
void set_before_removal_hook_for_testing(std::function<void(const std::string& path)> hook);

}  // namespace varnolt::platform::posix
