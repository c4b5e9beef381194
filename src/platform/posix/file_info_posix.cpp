// lstat for the access time and faccessat(AT_EACCESS | AT_SYMLINK_NOFOLLOW) for the write
// permission of the effective user, so root sees what root may do and a link is judged by
// itself, never by its target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_info.h"
#include "platform/platform.h"

namespace varnolt::platform {

Result<std::optional<int64_t>> access_time(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return error_from_errno(errno, path);
  if (st.st_atim.tv_sec < 0) return std::optional<int64_t>{};
  return std::optional<int64_t>(static_cast<int64_t>(st.st_atim.tv_sec) * 1000 + st.st_atim.tv_nsec / 1000000);
}

Result<bool> writable(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) return true;
  const int err = errno;
  if (err == EACCES || err == EROFS || err == EPERM || err == ETXTBSY) return false;
  return error_from_errno(err, path);
}

}  // namespace varnolt::platform
