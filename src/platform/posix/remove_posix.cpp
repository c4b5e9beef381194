// Race-safe permanent removal (remove.h). Invariants while removing one item:
//  1. Every folder is reached through a descriptor opened relative to its parent with
//     O_NOFOLLOW | O_DIRECTORY; no path text is resolved again after the first walk.
//  2. A folder is entered only when its (st_dev, st_ino) seen through the open descriptor
//     equals what fstatat saw for the name, and its st_dev equals the item's parent's.
//  3. Links are unlinked as entries; their targets are never touched.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/safe_open.h"
#include "platform/remove.h"

namespace varnolt::platform {

namespace {

using posix::Fd;

Error other_fs(const std::string& path) {
  return Error::invalid(path + " is on another file system; Varnolt never deletes across file systems.");
}

// Opens `name` inside `parent` as a folder without following a link and checks that it is
// the folder `seen` describes and lies on `device`.
Result<Fd> open_subfolder(int parent, const std::string& name, const struct stat& seen, dev_t device,
                          const std::string& path) {
  if (seen.st_dev != device) return other_fs(path);
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return error_from_errno(errno, path);
  struct stat now{};
  if (::fstat(fd.get(), &now) != 0) return error_from_errno(errno, path);
  if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) {
    return Error::invalid("This item changed type immediately before deletion; it was refused.");
  }
  return fd;
}

// Empties the folder open as `dir` (path `path` for messages), depth first.
Status remove_contents(Fd dir, const std::string& path, dev_t device) {
  struct Level {
    Fd fd;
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
    stack.push_back(Level{Fd(), d, std::move(p)});
    return {};
  };
  auto pop_all = [&] {
    for (auto& l : stack) ::closedir(l.stream);
    stack.clear();
  };
  if (Status s = push(std::move(dir), path); !s) return s;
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
      continue;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string child = top.path + "/" + name;
    int fd = ::dirfd(top.stream);
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Error err = error_from_errno(errno, child);
      pop_all();
      return err;
    }
    if (S_ISDIR(st.st_mode)) {
      auto sub = open_subfolder(fd, name, st, device, child);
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
    }
  }
  return {};
}

}  // namespace

Status remove_permanently(const std::string& path, ExpectedKind kind) {
  VARNOLT_ASSIGN(posix::OpenedParent parent, posix::open_parent_no_follow(path));
  struct stat parent_st{};
  if (::fstat(parent.dir.get(), &parent_st) != 0) return error_from_errno(errno, parent.parent_path);
  struct stat st{};
  if (::fstatat(parent.dir.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return error_from_errno(errno, path);
  }
  if (S_ISLNK(st.st_mode)) return Error::invalid("This item became a link or reparse point; deletion was refused.");
  bool is_dir = S_ISDIR(st.st_mode);
  if (is_dir != (kind == ExpectedKind::kFolder)) {
    return Error::invalid("This item changed type immediately before deletion; it was refused.");
  }
  if (!is_dir) {
    if (::unlinkat(parent.dir.get(), parent.name.c_str(), 0) != 0) return error_from_errno(errno, path);
    return {};
  }
  VARNOLT_ASSIGN(Fd dir, open_subfolder(parent.dir.get(), parent.name, st, parent_st.st_dev, path));
  VARNOLT_TRY(remove_contents(std::move(dir), path, parent_st.st_dev));
  if (::unlinkat(parent.dir.get(), parent.name.c_str(), AT_REMOVEDIR) != 0) return error_from_errno(errno, path);
  return {};
}

}  // namespace varnolt::platform
