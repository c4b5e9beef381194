// Linux implementation of file_ops.h and the shared no-follow parent walk (safe_open.h).
#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/platform.h"
#include "platform/posix/safe_open.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace varnolt::platform {

namespace posix {

Result<OpenedParent> open_parent_no_follow(std::string_view path) {
  if (path.empty() || path.front() != '/') return Error::invalid("Not an absolute filesystem path: " + std::string(path));
  size_t last = path.find_last_of('/');
  OpenedParent out;
  out.name = std::string(path.substr(last + 1));
  if (out.name.empty()) return Error::invalid("A whole drive cannot be deleted. Select individual files or folders inside it.");
  Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return error_from_errno(errno, "/");
  std::string walked;
  size_t pos = 1;
  while (pos < last) {
    size_t end = path.find('/', pos);
    std::string comp(path.substr(pos, end - pos));
    pos = end + 1;
    if (comp.empty()) continue;
    walked += '/';
    walked += comp;
    // O_PATH needs search permission only, like resolving the path would.
    int fd = ::openat(dir.get(), comp.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      struct stat st{};
      if ((err == ELOOP || err == ENOTDIR) && ::fstatat(dir.get(), comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        return Error::invalid("This item is beneath a symbolic link or reparse point (" + walked +
                              "). Varnolt refuses to follow it.");
      }
      return error_from_errno(err, walked);
    }
    dir = Fd(fd);
  }
  out.parent_path = walked.empty() ? "/" : walked;
  out.dir = std::move(dir);
  return out;
}

}  // namespace posix

Result<EntryInfo> entry_info(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return error_from_errno(errno, path);
  EntryInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_symlink = S_ISLNK(st.st_mode);
  info.device = st.st_dev;
  info.inode = st.st_ino;
  return info;
}

Result<bool> entry_exists(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return error_from_errno(errno, path);
}

std::string system_message(const Error& e) {
  switch (e.kind) {
    case ErrorKind::kNotFound: return std::strerror(ENOENT);
    case ErrorKind::kAccessDenied: return std::strerror(EACCES);
    case ErrorKind::kPathTooLong: return std::strerror(ENAMETOOLONG);
    case ErrorKind::kLinkLoop: return std::strerror(ELOOP);
    default: return e.message;
  }
}

namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string unescape_mount_field(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (size_t k = 1; k <= 3; ++k) {
        char c = s[i + k];
        if (c < '0' || c > '7') ok = false;
        v = v * 8 + (c - '0');
      }
      if (ok) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool mount_covers(const std::string& mount_point, const std::string& path) {
  if (mount_point == "/") return true;
  if (path.compare(0, mount_point.size(), mount_point) != 0) return false;
  return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

}  // namespace

std::string filesystem_type(const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return {};
  std::string line, best_type;
  size_t best_len = 0;
  bool found = false;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super
    std::vector<std::string> fields;
    size_t p = 0;
    while (p < line.size()) {
      size_t e = line.find(' ', p);
      if (e == std::string::npos) e = line.size();
      fields.push_back(line.substr(p, e - p));
      p = e + 1;
    }
    if (fields.size() < 7) continue;
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 1 >= fields.size()) continue;
    std::string mount_point = unescape_mount_field(fields[4]);
    // Later lines over the same mount point are mounted on top: ">=" keeps the last one.
    if (mount_covers(mount_point, path) && (!found || mount_point.size() >= best_len)) {
      best_len = mount_point.size();
      best_type = fields[dash + 1];
      found = true;
    }
  }
  return best_type;
}

Result<std::vector<std::string>> list_names(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return error_from_errno(errno, folder);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return error_from_errno(err, folder);
  return names;
}

Status check_folder_writable(const std::string& folder) {
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return error_from_errno(errno, folder);
  return {};
}

Status rename_entry(const std::string& from, const std::string& to) {
  VARNOLT_ASSIGN(posix::OpenedParent parent, posix::open_parent_no_follow(from));
  std::string to_name = to.substr(to.find_last_of('/') + 1);
  if (to.substr(0, to.find_last_of('/')) != from.substr(0, from.find_last_of('/'))) {
    return Error::invalid("A rename stays inside its folder.");
  }
  if (::syscall(SYS_renameat2, parent.dir.get(), parent.name.c_str(), parent.dir.get(), to_name.c_str(),
                RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err == EEXIST) return Error::invalid("A sibling with that name already exists");
    return error_from_errno(err, from);
  }
  return {};
}

}  // namespace varnolt::platform
