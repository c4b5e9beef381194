// Runs a piece of test code in a forked child with its own private mount namespace (as
// `unshare --mount --propagation private` would), so the mounts a test makes never reach
// the machine and vanish with the child. Needs CAP_SYS_ADMIN (CI runs as root). The
// child's answer comes back as text.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace varnolt::testing {

// The text `fn` returned in the child, or a line starting with "child failed:" when the
// namespace could not be made private or the child did not exit normally.
inline std::string run_in_private_mounts(const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "child failed: pipe";
  pid_t pid = ::fork();
  if (pid < 0) return "child failed: fork";
  if (pid == 0) {
    ::close(fds[0]);
    std::string text;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      text = "child failed: no private mount namespace (needs CAP_SYS_ADMIN)";
    } else {
      text = fn();
    }
    size_t off = 0;
    while (off < text.size()) {
      ssize_t w = ::write(fds[1], text.data() + off, text.size() - off);
      if (w <= 0) break;
      off += static_cast<size_t>(w);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: abnormal exit";
  return out;
}

}  // namespace varnolt::testing
