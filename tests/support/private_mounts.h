// Runs a piece of test code in a forked child with its own private mount namespace (as
// `unshare --mount --propagation private` would), so the mounts a test makes never reach
// the machine and vanish with the child. Needs CAP_SYS_ADMIN (CI runs as root). The
// child's answer comes back as text.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <functional>
#include <string>

#include "support/child_process.h"

namespace varnolt::testing {

// The text `fn` returned in the child, or a line starting with "child failed:" when the
// namespace could not be made private or the child did not exit normally.
inline std::string run_in_private_mounts(const std::function<std::string()>& fn) {
  return run_in_child(
      [] {
        bool ok = ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return ok ? std::string() : std::string("no private mount namespace (needs CAP_SYS_ADMIN)");
      },
      fn);
}

}  // namespace varnolt::testing
