// Deep folder chains for tests and benchmarks (POSIX). A chain is made and removed one level
// at a time relative to the folder above (mkdirat, openat, unlinkat) with one descriptor
// open at a time, so neither the path-length limit nor the descriptor limit bounds its
// depth, as an unprivileged user could make it in a few seconds.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace varnolt::testing {

// Makes `depth` nested folders named `name` below the existing folder `parent` (the first
// one directly in it). With `bottom_file_bytes` > 0 the deepest folder gets a file "f" of
// that many bytes. Throws on failure.
inline void make_chain(const std::string& parent, const std::string& name, size_t depth, size_t bottom_file_bytes = 0) {
  auto fail = [&](const char* what, size_t level) {
    throw std::runtime_error(std::string(what) + " at level " + std::to_string(level) + ": " + std::strerror(errno));
  };
  int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open", 0);
  for (size_t level = 1; level <= depth; ++level) {
    if (::mkdirat(fd, name.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdirat", level);
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    if (sub < 0) fail("openat", level);
    fd = sub;
  }
  if (bottom_file_bytes > 0) {
    int f = ::openat(fd, "f", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f < 0) fail("create", depth);
    const std::string block(4096, 'x');
    for (size_t left = bottom_file_bytes; left > 0;) {
      const size_t n = left < block.size() ? left : block.size();
      if (::write(f, block.data(), n) != static_cast<ssize_t>(n)) fail("write", depth);
      left -= n;
    }
    ::close(f);
  }
  ::close(fd);
}

// Removes the folder `path` and everything below it, however deep, with one descriptor
// open at a time (it climbs back through ".."). A missing `path` is not an error; any
// other failure throws. Links are removed as links.
inline void remove_tree(const std::string& path) {
  struct stat top {};
  if (::lstat(path.c_str(), &top) != 0) {
    if (errno == ENOENT) return;
    throw std::runtime_error("lstat " + path + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(top.st_mode)) {
    if (::unlink(path.c_str()) != 0) throw std::runtime_error("unlink " + path + ": " + std::strerror(errno));
    return;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  for (;;) {
    // Empty the files of this folder and remove its empty subfolders; descend into the
    // first one that is not empty.
    DIR* d = ::fdopendir(::dup(fd));
    if (!d) throw std::runtime_error("fdopendir: " + std::string(std::strerror(errno)));
    std::string down;
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      struct stat st {};
      if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(fd, n.c_str(), 0);
      } else if (::unlinkat(fd, n.c_str(), AT_REMOVEDIR) != 0) {
        ::fchmodat(fd, n.c_str(), 0700, 0);
        down = n;
        break;
      }
    }
    ::closedir(d);
    if (!down.empty()) {
      int sub = ::openat(fd, down.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) throw std::runtime_error("openat " + down + ": " + std::strerror(errno));
      ::close(fd);
      fd = sub;
      continue;
    }
    struct stat here {};
    ::fstat(fd, &here);
    if (here.st_dev == top.st_dev && here.st_ino == top.st_ino) break;
    int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (up < 0) throw std::runtime_error("openat ..: " + std::string(std::strerror(errno)));
    fd = up;
  }
  ::close(fd);
  if (::rmdir(path.c_str()) != 0) throw std::runtime_error("rmdir " + path + ": " + std::strerror(errno));
}

}  // namespace varnolt::testing
