// Race-safe permanent removal (remove.h). Invariants while removing one item:
//  1. The item is reached through its held parent (no_follow.h); every folder below it is
//     opened relative to its parent with O_NOFOLLOW | O_DIRECTORY; no path text is resolved.
//  2. A folder is entered only when its (st_dev, st_ino) seen through the open descriptor
//     equals what was seen for the name, and it lies on the item's own mount (same mount
//     id, not a mount root, same device): nothing is removed across a mount.
//  3. Before anything is removed, the whole tree is walked once for mount points; a mount
//     found then refuses the item untouched, one found later stops the removal there.
//  4. Links are unlinked as entries; their targets are never touched.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/safe_open.h"
#include "platform/remove.h"

namespace varnolt::platform {

namespace posix {

namespace {

std::function<void(const std::string&)> g_before_removal;

constexpr int kStatxFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT;

// The mount identity of `name` in `dir` ("" with AT_EMPTY_PATH: the folder itself).
int mount_identity(int dir, const char* name, int extra, MountIdentity& out) {
  struct statx sx {};
  if (::statx(dir, name, kStatxFlags | extra, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx) != 0) return errno;
  out.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  out.inode = sx.stx_ino;
  out.mount_id = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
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

Result<Fd> open_subfolder(int parent, const std::string& name, const MountIdentity& seen, const std::string& path) {
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    // A link swapped in after the name was read: refused, never followed.
    if (errno == ELOOP || errno == ENOTDIR) {
      return Error::invalid("This item changed type immediately before deletion; it was refused.");
    }
    return error_from_errno(errno, path);
  }
  MountIdentity now;
  if (int err = identify_self(fd.get(), now)) return error_from_errno(err, path);
  if (now.device != seen.device || now.inode != seen.inode) {
    return Error::invalid("This item changed type immediately before deletion; it was refused.");
  }
  return fd;
}

namespace {

// What a walk does after `on_entry` has seen one entry.
enum class Visit {
  kNext,   // go on with the next entry of the same folder
  kEnter,  // the entry is a folder: open it (open_subfolder) and list it before going on
  kStop,   // end the walk now, successfully
};

// One open folder of the walk: its stream, its path and its name in its parent.
struct Level {
  std::unique_ptr<DIR, int (*)(DIR*)> stream;
  std::string path;
  std::string name;
};

// Walks the tree below the open folder `dir` (its path `path` for messages) depth first,
// one open stream per level, links never followed. Each entry ("." and ".." aside) is
// identified without following links (a failure ends the walk with the mapped error on its
// path) and handed to `on_entry(dir fd, name, path, identity)`. When a folder below `dir`
// has been listed to its end, `on_leave(parent fd, name, path)` runs. Answers true when
// `on_entry` stopped the walk. Every stream is closed however the walk ends.
template <typename OnEntry, typename OnLeave>
Result<bool> walk_below(Fd dir, const std::string& path, OnEntry&& on_entry, OnLeave&& on_leave) {
  std::vector<Level> stack;
  auto push = [&](Fd fd, std::string p, std::string name) -> Status {
    const int raw = fd.release();
    DIR* d = ::fdopendir(raw);
    if (!d) {
      const int err = errno;
      ::close(raw);
      return error_from_errno(err, p);
    }
    stack.push_back(Level{{d, &::closedir}, std::move(p), std::move(name)});
    return {};
  };
  VARNOLT_TRY(push(std::move(dir), path, ""));
  while (!stack.empty()) {
    Level& top = stack.back();
    errno = 0;
    dirent* e = ::readdir(top.stream.get());
    if (!e) {
      if (errno != 0) return error_from_errno(errno, top.path);
      Level done = std::move(stack.back());
      stack.pop_back();
      done.stream.reset();
      if (!stack.empty()) VARNOLT_TRY(on_leave(::dirfd(stack.back().stream.get()), done.name, done.path));
      continue;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string child = top.path + "/" + name;
    const int fd = ::dirfd(top.stream.get());
    MountIdentity id;
    if (int err = identify(fd, name.c_str(), id)) return error_from_errno(err, child);
    VARNOLT_ASSIGN(Visit visit, on_entry(fd, name, child, id));
    if (visit == Visit::kStop) return true;
    if (visit == Visit::kEnter) {
      VARNOLT_ASSIGN(Fd sub, open_subfolder(fd, name, id, child));
      VARNOLT_TRY(push(std::move(sub), std::move(child), std::move(name)));
    }
  }
  return false;
}

}  // namespace

Result<std::optional<std::string>> find_mount_inside(int dir, const std::string& path, const MountIdentity& home) {
  // A descriptor of its own: the caller's stays open and positioned.
  Fd self(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!self.valid()) return error_from_errno(errno, path);
  std::optional<std::string> mount;
  auto on_entry = [&](int, const std::string&, const std::string& child, const MountIdentity& id) -> Result<Visit> {
    // A file can be a mount point too (a bind-mounted file).
    if (other_mount(id, home)) {
      mount = child;
      return Visit::kStop;
    }
    return id.is_dir ? Visit::kEnter : Visit::kNext;
  };
  auto on_leave = [](int, const std::string&, const std::string&) -> Status { return {}; };
  VARNOLT_TRY(walk_below(std::move(self), path, on_entry, on_leave));
  return mount;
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
  auto on_entry = [&](int fd, const std::string& name, const std::string& child,
                      const MountIdentity& id) -> Result<posix::Visit> {
    if (posix::other_mount(id, home)) return mount_during(child, removed > 0);
    if (id.is_dir) return posix::Visit::kEnter;
    if (::unlinkat(fd, name.c_str(), 0) != 0) return error_from_errno(errno, child);
    ++removed;
    return posix::Visit::kNext;
  };
  auto on_leave = [&](int parent, const std::string& name, const std::string& folder) -> Status {
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return error_from_errno(errno, folder);
    ++removed;
    return {};
  };
  VARNOLT_TRY(posix::walk_below(std::move(dir), path, on_entry, on_leave));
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
  VARNOLT_ASSIGN(Fd dir, posix::open_subfolder(parent, item.name, id, item.path));
  VARNOLT_ASSIGN(std::optional<std::string> mount, posix::find_mount_inside(dir.get(), item.path, home));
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
