// The one owned file descriptor type of the platform layer, closed on destruction: a POSIX
// descriptor, or a Windows HANDLE (never INVALID_HANDLE_VALUE; that is stored as null).
// Move-only. Threading: a descriptor belongs to whoever holds it.
#pragma once

namespace varnolt::platform {

#if defined(_WIN32)
using NativeFd = void*;
inline constexpr NativeFd kNoFd = nullptr;
#else
using NativeFd = int;
inline constexpr NativeFd kNoFd = -1;
#endif

class Fd {
 public:
  Fd() = default;
  explicit Fd(NativeFd fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = kNoFd; }
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  NativeFd get() const { return fd_; }
  bool valid() const { return fd_ != kNoFd; }
  // Gives up ownership without closing.
  NativeFd release() {
    NativeFd fd = fd_;
    fd_ = kNoFd;
    return fd;
  }

 private:
  NativeFd fd_ = kNoFd;
};

}  // namespace varnolt::platform
