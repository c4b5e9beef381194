// measure_tree on POSIX: the folder stack of tree_walk.h driven by hand, because a
// measurement goes on past an unreadable folder or an entry that vanished, where the
// shared walk stops at the first error.
#include <fcntl.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/measure.h"
#include "platform/platform.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/tree_walk.h"

namespace varnolt::platform {

namespace {

// Entries between two looks at the clock: a look costs far less than a metadata read.
constexpr uint64_t kClockEvery = 256;

bool vanished(int err) { return err == ENOENT || err == ENOTDIR || err == posix::kNotSeen || err == ELOOP; }

}  // namespace

Result<TreeMeasure> measure_tree(const std::string& path, std::chrono::steady_clock::time_point deadline) {
  Fd top;
  if (int err = posix::open_no_follow(AT_FDCWD, path, O_RDONLY | O_DIRECTORY, top)) return error_from_errno(err, path);
  posix::MountIdentity home;
  if (int err = posix::identify_self(top.get(), home)) return error_from_errno(err, path);

  TreeMeasure out;
  out.bytes = home.allocated_bytes;
  const size_t depth_limit = folder_depth_limit();
  posix::FolderStack stack(std::move(top), path);
  std::string name;
  uint64_t seen = 0;
  while (!stack.empty()) {
    if (++seen % kClockEvery == 0 && std::chrono::steady_clock::now() >= deadline) {
      out.complete = false;
      break;
    }
    bool done = false;
    if (int err = stack.next(name, done)) {
      // The rest of this folder cannot be listed: what was counted stays, the rest is unread.
      if (!vanished(err)) ++out.unreadable;
      stack.pop();
      continue;
    }
    if (done) {
      stack.pop();
      continue;
    }
    posix::MountIdentity id;
    if (int err = posix::identify(stack.fd(), name.c_str(), id)) {
      if (!vanished(err)) ++out.unreadable;
      continue;
    }
    if (posix::other_mount(id, home)) continue;
    ++out.entries;
    out.bytes += id.allocated_bytes;
    if (!id.is_dir) continue;
    if (stack.depth() >= depth_limit) {
      ++out.unreadable;
      continue;
    }
    Fd sub;
    if (int err = posix::open_subfolder(stack.fd(), name.c_str(), id, sub)) {
      if (!vanished(err)) ++out.unreadable;
      continue;
    }
    stack.push(std::move(sub), std::move(name));
  }
  return out;
}

}  // namespace varnolt::platform
