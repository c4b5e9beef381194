// The access time and the effective user's write permission, both read relative to the
// item's held parent (no_follow.h) with AT_SYMLINK_NOFOLLOW, so root sees what root may do
// and a link is judged by itself, never by its target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_info.h"
#include "platform/platform.h"

namespace varnolt::platform {

Result<std::optional<int64_t>> access_time(const HeldItem& item) {
  struct stat st{};
  if (::fstatat(item.parent.get(), item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return error_from_errno(errno, item.path);
  }
  if (st.st_atim.tv_sec < 0) return std::optional<int64_t>{};
  return std::optional<int64_t>(static_cast<int64_t>(st.st_atim.tv_sec) * 1000 + st.st_atim.tv_nsec / 1000000);
}

Result<bool> writable(const HeldItem& item) {
  if (::faccessat(item.parent.get(), item.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) return true;
  const int err = errno;
  if (err == EACCES || err == EROFS || err == EPERM || err == ETXTBSY) return false;
  return error_from_errno(err, item.path);
}

}  // namespace varnolt::platform
