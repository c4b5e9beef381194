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

Result<std::optional<std::string>> find_mount_inside(int dir, const std::string& path, const MountIdentity& home) {
  struct Level {
    DIR* stream;
    std::string path;
  };
  std::vector<Level> stack;
  auto close_all = [&] {
    for (auto& l : stack) ::closedir(l.stream);
    stack.clear();
  };
  auto push = [&](int fd, const std::string& p) -> Status {
    DIR* d = ::fdopendir(fd);
    if (!d) {
      int err = errno;
      ::close(fd);
      return error_from_errno(err, p);
    }
    stack.push_back(Level{d, p});
    return {};
  };
  int first = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (first < 0) return error_from_errno(errno, path);
  VARNOLT_TRY(push(first, path));
  while (!stack.empty()) {
    Level& top = stack.back();
    errno = 0;
    dirent* e = ::readdir(top.stream);
    if (!e) {
      if (errno != 0) {
        Error err = error_from_errno(errno, top.path);
        close_all();
        return err;
      }
      ::closedir(top.stream);
      stack.pop_back();
      continue;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string child = top.path + "/" + name;
    MountIdentity id;
    if (int err = identify(::dirfd(top.stream), name.c_str(), id)) {
      close_all();
      return error_from_errno(err, child);
    }
    // A file can be a mount point too (a bind-mounted file).
    if (other_mount(id, home)) {
      close_all();
      return std::optional<std::string>(child);
    }
    if (!id.is_dir) continue;
    auto sub = open_subfolder(::dirfd(top.stream), name, id, child);
    if (!sub) {
      close_all();
      return sub.error();
    }
    if (Status s = push(sub->release(), child); !s) {
      close_all();
      return s.error();
    }
  }
  return std::optional<std::string>();
}

}  // namespace posix

namespace {

using posix::MountIdentity;

Error mount_before(const std::string& mount) {
  return Error::invalid(mount + " is a mount point; Varnolt never deletes across file systems, so nothing was deleted.");
}

Error mount_during(const std::string& mount, bool removed_some) {
  return Error::invalid(mount + " became a mount point during the deletion; Varnolt stopped there" +
                        (removed_some ? ", and part of the item was already deleted." : " and nothing was deleted."));
}

// Empties the folder open as `dir` (path `path` for messages), depth first. `removed`
// counts the entries removed so far.
Status remove_contents(Fd dir, const std::string& path, const MountIdentity& home, uint64_t& removed) {
  struct Level {
    DIR* stream = nullptr;
    std::string path;
  };
  std::vector<Level> stack;
  auto push = [&](Fd fd, std::string p) -> Status {
    int raw = fd.release();
    DIR* d = ::fdopendir(raw);
    if (!d) {
      int err = errno;
      ::close(raw);
      return error_from_errno(err, p);
    }
    stack.push_back(Level{d, std::move(p)});
    return {};
  };
  auto pop_all = [&] {
    for (auto& l : stack) ::closedir(l.stream);
    stack.clear();
  };
  VARNOLT_TRY(push(std::move(dir), path));
  while (!stack.empty()) {
    Level& top = stack.back();
    errno = 0;
    dirent* e = ::readdir(top.stream);
    if (!e) {
      if (errno != 0) {
        Error err = error_from_errno(errno, top.path);
        pop_all();
        return err;
      }
      // Folder emptied: close it and remove it from its parent (except the item itself,
      // which the caller removes through its own parent descriptor).
      std::string done = top.path;
      ::closedir(top.stream);
      stack.pop_back();
      if (stack.empty()) break;
      std::string name = done.substr(done.find_last_of('/') + 1);
      if (::unlinkat(::dirfd(stack.back().stream), name.c_str(), AT_REMOVEDIR) != 0) {
        Error err = error_from_errno(errno, done);
        pop_all();
        return err;
      }
      ++removed;
      continue;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string child = top.path + "/" + name;
    int fd = ::dirfd(top.stream);
    MountIdentity id;
    if (int err = posix::identify(fd, name.c_str(), id)) {
      pop_all();
      return error_from_errno(err, child);
    }
    if (posix::other_mount(id, home)) {
      pop_all();
      return mount_during(child, removed > 0);
    }
    if (id.is_dir) {
      auto sub = posix::open_subfolder(fd, name, id, child);
      if (!sub) {
        pop_all();
        return sub.error();
      }
      if (Status s = push(std::move(*sub), child); !s) {
        pop_all();
        return s;
      }
    } else if (::unlinkat(fd, name.c_str(), 0) != 0) {
      Error err = error_from_errno(errno, child);
      pop_all();
      return err;
    } else {
      ++removed;
    }
  }
  return {};
}

}  // namespace

Status remove_permanently(const HeldItem& item, ExpectedKind kind) {
  const int parent = item.parent.get();
  MountIdentity home;
  if (int err = posix::identify_self(parent, home)) return error_from_errno(err, item.parent_path);
  struct stat st{};
  if (::fstatat(parent, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return error_from_errno(errno, item.path);
  if (S_ISLNK(st.st_mode)) return Error::invalid("This item became a link or reparse point; deletion was refused.");
  const bool is_dir = S_ISDIR(st.st_mode);
  if (is_dir != (kind == ExpectedKind::kFolder)) {
    return Error::invalid("This item changed type immediately before deletion; it was refused.");
  }
  if (!is_dir) {
    if (::unlinkat(parent, item.name.c_str(), 0) != 0) return error_from_errno(errno, item.path);
    return {};
  }
  MountIdentity id;
  if (int err = posix::identify(parent, item.name.c_str(), id)) return error_from_errno(err, item.path);
  if (posix::other_mount(id, home)) return mount_before(item.path);
  VARNOLT_ASSIGN(Fd dir, posix::open_subfolder(parent, item.name, id, item.path));
  VARNOLT_ASSIGN(std::optional<std::string> mount, posix::find_mount_inside(dir.get(), item.path, home));
  if (mount) return mount_before(*mount);
  if (posix::g_before_removal) posix::g_before_removal(item.path);
  uint64_t removed = 0;
  VARNOLT_TRY(remove_contents(std::move(dir), item.path, home, removed));
  if (::unlinkat(parent, item.name.c_str(), AT_REMOVEDIR) != 0) {
    int err = errno;
    // Something mounted on the emptied folder itself keeps it busy.
    MountIdentity now;
    if (err == EBUSY && posix::identify(parent, item.name.c_str(), now) == 0 && posix::other_mount(now, home)) {
      return mount_during(item.path, true);
    }
    return error_from_errno(err, item.path);
  }
  return {};
}

}  // namespace varnolt::platform
