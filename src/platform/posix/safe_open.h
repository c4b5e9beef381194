// Private to the posix platform files: an owning descriptor and the walk that opens a
// path's parent folder component by component without following links.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace varnolt::platform::posix {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The opened parent folder of an absolute path and the item's last component.
struct OpenedParent {
  Fd dir;
  std::string parent_path;
  std::string name;
};

// Opens every folder from "/" down to the parent of `path` with O_NOFOLLOW | O_DIRECTORY.
// A component that is a symbolic link refuses with the beneath-a-link sentence naming that
// folder; other failures come through error_from_errno. `path` must be absolute and have
// a last component.
Result<OpenedParent> open_parent_no_follow(std::string_view path);

}  // namespace varnolt::platform::posix
