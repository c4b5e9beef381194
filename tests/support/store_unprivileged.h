// Runs a piece of test code in a forked child that has dropped to the unprivileged user
// 65534 (as `setpriv --reuid=65534 --regid=65534 --clear-groups` would), so access-denied
// cases hold even when the tests run as root. The child's answer comes back as text.
#pragma once

#include <grp.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/child_process.h"

namespace varnolt::testing {

// The text `fn` returned in the child, or a line starting with "child failed:" when the
// child could not drop its privileges or did not exit normally.
inline std::string run_unprivileged(const std::function<std::string()>& fn) {
  return run_in_child(
      [] {
        bool dropped =
            ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
        return dropped ? std::string() : std::string("could not drop privileges");
      },
      fn);
}

}  // namespace varnolt::testing
