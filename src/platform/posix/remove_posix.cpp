// Race-safe permanent removal (remove.h). Invariants while removing one item:
//  1. The item is reached through its held parent (no_follow.h); every folder below it is
//     opened relative to its parent with O_NOFOLLOW | O_DIRECTORY; no path text is resolved.
//  2. A folder is entered only when its (st_dev, st_ino) seen through the open descriptor
//     equals what was seen for the name, and it lies on the item's own mount (same mount
//     id, not a mount root, same device): nothing is removed across a mount.
//  3. Before anything is removed, the whole tree is walked once for mount points; a mount
//     found then refuses the item untouched, one found later stops the removal there.
//  4. Links are unlinked as entries; their targets are never touched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/tree_walk.h"
#include "platform/remove.h"

namespace varnolt::platform {

namespace posix {

namespace {

std::function<void(const std::string&)> g_before_removal;

constexpr int kStatxFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT;

// The mount identity of `name` in `dir` ("" with AT_EMPTY_PATH: the folder itself).
int mount_identity(int dir, const char* name, int extra, MountIdentity& out) {
  struct statx sx {};
  if (::statx(dir, name, kStatxFlags | extra, STATX_TYPE | STATX_INO | STATX_MNT_ID | STATX_BLOCKS, &sx) != 0)
    return errno;
  out.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  out.inode = sx.stx_ino;
  out.mount_id = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
  out.allocated_bytes = (sx.stx_mask & STATX_BLOCKS) ? sx.stx_blocks * 512 : 0;
  out.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  out.is_dir = S_ISDIR(sx.stx_mode);
  return 0;
}

}  // namespace

void set_before_removal_hook_for_testing(std::function<void(const std::string& path)> hook) {
  g_before_removal = std::move(hook);
}

int identify(int dir, const char* name, MountIdentity& out) { return mount_identity(dir, name, 0, out); }
int identify_self(int fd, MountIdentity& out) { return mount_identity(fd, "", AT_EMPTY_PATH, out); }

bool other_mount(const MountIdentity& folder, const MountIdentity& home) {
  return folder.mount_root || folder.device != home.device ||
         (folder.mount_id != 0 && home.mount_id != 0 && folder.mount_id != home.mount_id);
}

}  // namespace posix

namespace {

using posix::MountIdentity;

Error mount_before(const std::string& mount) {
  return Error::invalid(mount + " is a mount point; Varnolt never deletes across file systems, so nothing was deleted.");
}

// With entries removed already, the caller completes the sentence with what went.
Error mount_during(const std::string& mount, bool removed_some) {
  return Error::invalid(mount + (removed_some ? " became a mount point during the deletion."
                                              : " became a mount point during the deletion; Varnolt stopped there "
                                                "and nothing was deleted."));
}

// Empties the folder open as `dir` (path `path` for messages), depth first: files and links
// as they are listed, each folder once it is empty (the item itself is left to the caller,
// which removes it through its own parent descriptor). `removed` counts the entries removed.
Status remove_contents(Fd dir, const std::string& path, const MountIdentity& home, uint64_t& removed) {
  using posix::FolderStack;
  auto on_entry = [&](int fd, const std::string& name, const MountIdentity& id,
                      const FolderStack& at) -> Result<posix::Visit> {
    if (posix::other_mount(id, home)) return mount_during(at.path_of(name), removed > 0);
    if (id.is_dir) return posix::Visit::kEnter;
    if (::unlinkat(fd, name.c_str(), 0) != 0) return error_from_errno(errno, at.path_of(name));
    ++removed;
    return posix::Visit::kNext;
  };
  auto on_leave = [&](int parent, const std::string& name, const FolderStack& at) -> Status {
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return error_from_errno(errno, at.path_of(name));
    ++removed;
    return {};
  };
  // The tree grew deeper since the mount walk measured it. With entries removed already,
  // the caller completes the sentence with what went (as for mount_during).
  auto too_deep = [&](size_t levels) {
    return Error::invalid(too_deep_text(path, levels) +
                          (removed > 0 ? "." : "; Varnolt stopped there and nothing was deleted."));
  };
  VARNOLT_TRY(posix::walk_below(std::move(dir), path, on_entry, on_leave, too_deep));
  return {};
}

// remove_permanently with the count of entries removed so far, however it ends.
Status remove_item(const HeldItem& item, const ExpectedItem& expected, uint64_t& removed) {
  const int parent = item.parent.get();
  MountIdentity home;
  if (int err = posix::identify_self(parent, home)) return error_from_errno(err, item.parent_path);
  // The entry of the held folder that is acted on must be the item the scan saw; a file is
  // unlinked by that same name right after.
  EntryStat st;
  if (int err = stat_at(item.parent, item.name.c_str(), st)) return error_from_errno(err, item.path);
  VARNOLT_TRY(check_deletion_object(st, expected));
  if (!expected.is_folder()) {
    if (::unlinkat(parent, item.name.c_str(), 0) != 0) return error_from_errno(errno, item.path);
    removed = 1;
    return {};
  }
  MountIdentity id;
  if (int err = posix::identify(parent, item.name.c_str(), id)) return error_from_errno(err, item.path);
  if (posix::other_mount(id, home)) return mount_before(item.path);
  // The folder emptied below is the one open here, which must be the one just checked.
  if (id.device != st.device || id.inode != st.inode) {
    return Error::invalid("This item changed immediately before deletion; it was refused.");
  }
  Fd dir;
  if (int err = posix::open_subfolder(parent, item.name.c_str(), id, dir)) {
    return posix::subfolder_error(err, item.path);
  }
  VARNOLT_ASSIGN(std::optional<std::string> mount,
                 posix::find_mount_inside(dir.get(), item.path, home, "nothing was deleted."));
  if (mount) return mount_before(*mount);
  if (posix::g_before_removal) posix::g_before_removal(item.path);
  VARNOLT_TRY(remove_contents(std::move(dir), item.path, home, removed));
  if (::unlinkat(parent, item.name.c_str(), AT_REMOVEDIR) != 0) {
    int err = errno;
    // Something mounted on the emptied folder itself keeps it busy.
    MountIdentity now;
    if (err == EBUSY && posix::identify(parent, item.name.c_str(), now) == 0 && posix::other_mount(now, home)) {
      return mount_during(item.path, removed > 0);
    }
    return error_from_errno(err, item.path);
  }
  ++removed;
  return {};
}

}  // namespace

Status remove_permanently(const HeldItem& item, const ExpectedItem& expected, uint64_t* removed_entries) {
  uint64_t removed = 0;
  Status s = remove_item(item, expected, removed);
  if (removed_entries) *removed_entries = removed;
  return s;
}

}  // namespace varnolt::platform
