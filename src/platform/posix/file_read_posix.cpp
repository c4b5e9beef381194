// Linux implementation of file_read.h. Paths are resolved with openat2(RESOLVE_NO_SYMLINKS)
// so the "no link in any component" rule and the open are one atomic step; a file is
// opened by name relative to its folder's O_PATH descriptor after its type was checked
// there, so FIFOs and devices are never opened for reading. Kernels without openat2 get the no-follow layer's
// component walk (safe_open.h), which holds the same guarantee.
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/safe_open.h"

namespace varnolt::platform {

namespace {

FileMeta meta_from_stat(const struct stat& st) {
  FileMeta m;
  m.type = S_ISREG(st.st_mode) ? FileMeta::Type::kRegular
           : S_ISLNK(st.st_mode) ? FileMeta::Type::kSymlink
                                 : FileMeta::Type::kOther;
  m.size_bytes = static_cast<uint64_t>(st.st_size);
  m.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  m.device = static_cast<uint64_t>(st.st_dev);
  m.inode = static_cast<uint64_t>(st.st_ino);
  m.link_count = static_cast<uint64_t>(st.st_nlink);
  m.mode = static_cast<uint32_t>(st.st_mode);
  return m;
}

// The first component of `path` that is a symbolic link, or `path` itself when none is
// found any more (the link was replaced meanwhile).
std::string offending_component(const std::string& path) {
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    std::string prefix = path.substr(0, pos);
    struct stat st{};
    if (::lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return prefix;
  }
  return path;
}

Error link_refusal(const std::string& path) {
  return Error::access_denied(kLinkRefusalPrefix + offending_component(path));
}

// Opens `path` without following any link (the no-follow layer, safe_open.h). Returns the
// descriptor or -errno.
int open_no_links(const std::string& path, int flags) {
  Fd fd;
  if (int err = posix::open_no_follow(AT_FDCWD, path, flags, fd)) return -err;
  return fd.release();
}

}  // namespace

Error not_regular_refusal(const FileMeta& meta) {
  const mode_t mode = meta.mode;
  const char* what = S_ISFIFO(mode)                   ? "a FIFO (named pipe)"
                     : S_ISSOCK(mode)                 ? "a socket"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISDIR(mode)                  ? "a folder"
                                                      : "a special file";
  return Error::not_permitted(std::string("Not a regular file but ") + what + "; only regular files are compared.");
}

Result<FileMeta> stat_no_follow(const std::string& path) {
  int fd = open_no_links(path, O_PATH);
  if (fd < 0) return -fd == ELOOP ? link_refusal(path) : error_from_errno(-fd, path);
  Fd closer(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return error_from_errno(errno, path);
  return meta_from_stat(st);
}

Result<ReadableFile> ReadableFile::open(const std::string& path) {
  // One walk of the path: its folder is opened without passing through any link, and the
  // file is then looked at and opened by its single name relative to that descriptor, so
  // neither step can be redirected through a link and only one full lookup is paid.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return open_by_path(path);
  std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  int dir = open_no_links(folder, O_PATH | O_DIRECTORY);
  if (dir < 0) {
    if (-dir == ELOOP) return link_refusal(path);
    // ENOTDIR: some component is not a folder (or no longer one): the full-path rules decide.
    if (-dir == ENOTDIR) return open_by_path(path);
    return error_from_errno(-dir, path);
  }
  Fd dir_closer(dir);
  const char* name = path.c_str() + slash + 1;
  // 1. Look at the object without opening it: anything but a regular file is refused
  //    before it is ever opened (a FIFO would block, a device could react to an open).
  struct stat st{};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return error_from_errno(errno, path);
  FileMeta before = meta_from_stat(st);
  if (before.type == FileMeta::Type::kSymlink) return Error::access_denied(kLinkRefusalPrefix + path);
  if (before.type != FileMeta::Type::kRegular) return not_regular_refusal(meta_from_stat(st));
  // 2. Open it for reading; O_NOFOLLOW refuses a link swapped in meanwhile and O_NONBLOCK
  //    keeps a FIFO swapped in meanwhile from blocking us.
  int fd;
  do {
    fd = ::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ELOOP ? Error::access_denied(kLinkRefusalPrefix + path) : error_from_errno(errno, path);
  return checked(fd, path, before);
}

Result<ReadableFile> ReadableFile::open_seen_regular(const std::string& path) {
  Fd fd;
  if (posix::open_no_follow(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_NOCTTY, fd) != 0) return open(path);
  ReadableFile file(fd.release(), path);
  struct stat st {};
  if (::fstat(file.fd_, &st) != 0) return error_from_errno(errno, path);
  file.opened_meta_ = meta_from_stat(st);
  if (file.opened_meta_.type != FileMeta::Type::kRegular) return not_regular_refusal(meta_from_stat(st));
  return file;
}

// The same rules through full-path lookups, for paths without a folder part.
Result<ReadableFile> ReadableFile::open_by_path(const std::string& path) {
  // 1. Look at the object without opening it. lstat follows inner links, so anything but
  //    a regular file is looked at again without following any link: a link on the way
  //    is reported as such before the type of what lies behind it.
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    int err = errno;
    auto strict = stat_no_follow(path);
    return strict.ok() ? error_from_errno(err, path) : strict.error();
  }
  FileMeta before = meta_from_stat(st);
  if (before.type != FileMeta::Type::kRegular) {
    VARNOLT_ASSIGN(FileMeta strict, stat_no_follow(path));
    if (strict.type == FileMeta::Type::kSymlink) return Error::access_denied(kLinkRefusalPrefix + path);
    return not_regular_refusal(meta_from_stat(st));
  }
  // 2. Open for reading without passing through any link; O_NONBLOCK keeps a FIFO swapped
  //    in meanwhile from blocking us.
  int fd = open_no_links(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -fd == ELOOP ? link_refusal(path) : error_from_errno(-fd, path);
  return checked(fd, path, before);
}

ReadableFile& ReadableFile::operator=(ReadableFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    opened_meta_ = o.opened_meta_;
    o.fd_ = -1;
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<FileMeta> ReadableFile::meta() const {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return error_from_errno(errno, path_);
  return meta_from_stat(st);
}

Result<size_t> ReadableFile::read_at(uint64_t offset, char* buffer, size_t length, bool* missed_cache) const {
  size_t done = 0;
  // After a short cached-only read, data from the next read means the cache lacked it
  // (rather than the file ending).
  bool cached_short = false;
  if (missed_cache && length > 0) {
    iovec iov{};
    iov.iov_base = buffer;
    iov.iov_len = length;
    ssize_t n = ::preadv2(fd_, &iov, 1, static_cast<off_t>(offset), RWF_NOWAIT);
    if (n > 0) {
      done = static_cast<size_t>(n);
      cached_short = done < length;
    } else if (n < 0 && errno == EAGAIN) {
      *missed_cache = true;
    }
    // Anything else (the end of the file, no support, EINTR, a real error) is met again
    // by the ordinary reads below, which answer it.
  }
  while (done < length) {
    ssize_t n = ::pread(fd_, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return error_from_errno(errno, path_);
    }
    if (n == 0) break;
    if (cached_short) *missed_cache = true;
    cached_short = false;
    done += static_cast<size_t>(n);
  }
  return done;
}

void ReadableFile::advise_sequential() const {
  constexpr uint64_t kDefaultReadAheadBytes = 128 * 1024;
  if (opened_meta_.size_bytes > kDefaultReadAheadBytes) (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::string failure_sentence(const Error& e, const std::string& path) {
  if (e.message == path) {
    if (e.kind == ErrorKind::kNotFound) return std::strerror(ENOENT);
    if (e.kind == ErrorKind::kAccessDenied) return std::strerror(EACCES);
    if (e.kind == ErrorKind::kPathTooLong) return std::strerror(ENAMETOOLONG);
    if (e.kind == ErrorKind::kLinkLoop) return std::strerror(ELOOP);
  }
  return e.message;
}

}  // namespace varnolt::platform
