// The no-follow layer (no_follow.h, safe_open.h). openat2 refuses every link in one call;
// when it is missing, the walk below gives the same guarantee one component at a time.
// Either way a refusal is diagnosed by the walk, which names the link it met.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/no_follow.h"
#include "platform/platform.h"
#include "platform/posix/faults.h"
#include "platform/posix/safe_open.h"

namespace varnolt::platform {

namespace posix {

namespace {

std::atomic<bool> g_no_openat2{false};

// Opens `path` one component at a time below `dir`: every folder on the way with O_PATH |
// O_DIRECTORY | O_NOFOLLOW, the last with `flags` | O_NOFOLLOW. A component that turns out
// to be a link fails with ELOOP and `link` set. Empty and "." components are skipped.
int walk(int dir, const std::string& path, int flags, Fd& out, OpenFailure* failure) {
  auto fail = [&](int err, std::string at, bool link) {
    if (failure) *failure = OpenFailure{err, std::move(at), link};
    return err;
  };
  Fd cur;
  int base = dir;
  size_t pos = 0;
  if (!path.empty() && path.front() == '/') {
    cur = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!cur.valid()) return fail(errno, "/", false);
    base = cur.get();
    pos = 1;
  }
  // Components of the text, the last one marked.
  std::string walked = path.substr(0, pos);
  while (true) {
    while (pos < path.size() && path[pos] == '/') ++pos;
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string comp = path.substr(pos, end - pos);
    size_t next = end;
    while (next < path.size() && path[next] == '/') ++next;
    const bool last = next >= path.size();
    if (comp.empty() || comp == ".") {
      if (last) {
        // The text names the starting folder itself ("/" or "x/."): reopen it with `flags`.
        int fd = ::openat(base, ".", flags | O_CLOEXEC);
        if (fd < 0) return fail(errno, walked.empty() ? "." : walked, false);
        out = Fd(fd);
        return 0;
      }
      pos = next;
      continue;
    }
    if (!walked.empty() && walked.back() != '/') walked += '/';
    walked += comp;
    const int open_flags = last ? (flags | O_NOFOLLOW | O_CLOEXEC) : (O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int fd = ::openat(base, comp.c_str(), open_flags);
    if (fd < 0) {
      int err = errno;
      struct stat st{};
      if ((err == ELOOP || err == ENOTDIR) && ::fstatat(base, comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        return fail(ELOOP, walked, true);
      }
      return fail(err, walked, false);
    }
    cur = Fd(fd);
    base = cur.get();
    if (last) break;
    pos = next;
  }
  out = std::move(cur);
  return 0;
}

}  // namespace

void set_openat2_unavailable_for_testing(bool unavailable) { g_no_openat2.store(unavailable); }

int open_no_follow(int dir, const std::string& path, int flags, Fd& out, OpenFailure* failure) {
  if (!g_no_openat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    if (const int fault = injected_fault(FaultPoint::kOpenat2)) {
      fd = -1;
      errno = fault;
    } else {
      do {
        fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
      } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    }
    if (fd >= 0) {
      out = Fd(static_cast<int>(fd));
      return 0;
    }
    const int err = errno;
    if (err == ENOSYS) {
      g_no_openat2.store(true);
    } else if (err != ELOOP && err != ENOTDIR) {
      if (failure) *failure = OpenFailure{err, path, false};
      return err;
    }
    // ELOOP / ENOTDIR: the walk below finds the link (or, if it went away, opens anyway,
    // with the same guarantee).
  }
  return walk(dir, path, flags, out, failure);
}

}  // namespace posix

Result<HeldItem> hold_item(std::string_view text) {
  std::string path(text);
  if (path.empty() || path.front() != '/') return Error::invalid("Not an absolute filesystem path: " + path);
  size_t last = path.find_last_of('/');
  HeldItem item;
  item.path = path;
  item.name = path.substr(last + 1);
  item.parent_path = last == 0 ? "/" : path.substr(0, last);
  if (item.name.empty() || item.name == "." || item.name == "..") {
    return Error::invalid("Not an item path: " + path);
  }
  posix::OpenFailure failure;
  if (int err = posix::open_no_follow(AT_FDCWD, item.parent_path, O_PATH | O_DIRECTORY, item.parent, &failure)) {
    if (failure.link) return Error::link_loop(failure.at);
    return error_from_errno(err, failure.at.empty() ? item.parent_path : failure.at);
  }
  return item;
}

Result<HeldStat> held_stat(const HeldItem& item) {
  struct statx parent {};
  struct statx sx {};
  constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT;
  if (::statx(item.parent.get(), "", AT_EMPTY_PATH | kFlags, STATX_MNT_ID, &parent) != 0) {
    return error_from_errno(errno, item.parent_path);
  }
  if (::statx(item.parent.get(), item.name.c_str(), kFlags, posix::kEntryStatxMask, &sx) != 0)
    return error_from_errno(errno, item.path);
  HeldStat out;
  out.entry = posix::entry_from_statx(sx);
  const EntryStat& e = out.entry;
  const bool ids = (sx.stx_mask & STATX_MNT_ID) && (parent.stx_mask & STATX_MNT_ID);
  out.mount_point = e.mount_root || (ids && sx.stx_mnt_id != parent.stx_mnt_id);
  return out;
}

namespace {

// Folders deeper than this are not climbed further (a loop the kernel should never show).
constexpr size_t kMaxAncestry = 1 << 16;

// `start` and every folder above it, each read from the descriptor climbed through "..";
// the root is the folder whose ".." is itself.
Result<std::vector<FileId>> climb(Fd start, const std::string& path) {
  std::vector<FileId> out;
  Fd cur = std::move(start);
  posix::MountIdentity id;  // the device packed as EntryStat packs it, so the two compare
  if (int err = posix::identify_self(cur.get(), id)) return error_from_errno(err, path);
  out.push_back(FileId{id.device, id.inode});
  while (out.size() < kMaxAncestry) {
    Fd up(::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!up.valid()) return error_from_errno(errno, path);
    if (int err = posix::identify_self(up.get(), id)) return error_from_errno(err, path);
    if (FileId{id.device, id.inode} == out.back()) break;
    out.push_back(FileId{id.device, id.inode});
    cur = std::move(up);
  }
  return out;
}

}  // namespace

Result<std::vector<FileId>> held_ancestry(const HeldItem& item) {
  Fd self(::openat(item.parent.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!self.valid()) return error_from_errno(errno, item.parent_path);
  return climb(std::move(self), item.parent_path);
}

Result<std::vector<FileId>> folder_ancestry(const std::string& path) {
  Fd self(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!self.valid()) return error_from_errno(errno, path);
  return climb(std::move(self), path);
}

Result<bool> held_exists(const HeldItem& item) {
  struct stat st{};
  if (::fstatat(item.parent.get(), item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return error_from_errno(errno, item.path);
}

}  // namespace varnolt::platform
