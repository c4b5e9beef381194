// The folder stack of the cleanup walk (tree_walk.h) and the mount check built on it.
// Listings are read with getdents64 into one buffer shared by every level; each level keeps
// the names of its current batch, and its descriptor keeps the listing's position.
#include "platform/posix/tree_walk.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

namespace varnolt::platform::posix {

namespace {

constexpr size_t kBatchBytes = 32 * 1024;

struct Dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

}  // namespace

FolderStack::FolderStack(Fd top, std::string top_path)
    : top_path_(std::move(top_path)), buffer_(new char[kBatchBytes]) {
  levels_.push_back(Level{std::move(top), {}, {}, 0});
}

int FolderStack::next(std::string& name, bool& done) {
  Level& level = levels_.back();
  done = false;
  while (level.next == level.batch.size()) {
    level.batch.clear();
    level.next = 0;
    long n;
    do {
      n = ::syscall(SYS_getdents64, level.fd.get(), buffer_.get(), kBatchBytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    if (n == 0) {
      done = true;
      return 0;
    }
    for (long pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const Dirent64*>(buffer_.get() + pos);
      pos += d->d_reclen;
      const char* nm = d->d_name;
      if (nm[0] == '.' && (nm[1] == '\0' || (nm[1] == '.' && nm[2] == '\0'))) continue;
      level.batch.emplace_back(nm);
    }
  }
  name = std::move(level.batch[level.next++]);
  return 0;
}

void FolderStack::push(Fd sub, std::string name) {
  Level& parent = levels_.back();
  // A level whose batch is used up keeps nothing while its subfolder is walked: a chain
  // costs one name per level.
  if (parent.next == parent.batch.size()) {
    parent.batch.clear();
    parent.batch.shrink_to_fit();
    parent.next = 0;
  }
  levels_.push_back(Level{std::move(sub), std::move(name), {}, 0});
}

std::string FolderStack::pop() {
  std::string name = std::move(levels_.back().name);
  levels_.pop_back();
  return name;
}

std::string FolderStack::path() const {
  size_t size = top_path_.size();
  for (size_t k = 1; k < levels_.size(); ++k) size += 1 + levels_[k].name.size();
  std::string out;
  out.reserve(size);
  out = top_path_;
  for (size_t k = 1; k < levels_.size(); ++k) {
    if (out.empty() || out.back() != '/') out += '/';
    out += levels_[k].name;
  }
  return out;
}

std::string FolderStack::path_of(std::string_view name) const {
  std::string out = path();
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

int open_subfolder(int parent, const char* name, const MountIdentity& seen, Fd& out) {
  Fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return errno;
  MountIdentity now;
  if (int err = identify_self(fd.get(), now)) return err;
  if (now.device != seen.device || now.inode != seen.inode) return kNotSeen;
  out = std::move(fd);
  return 0;
}

Error subfolder_error(int err, const std::string& path) {
  // A link swapped in after the name was read: refused, never followed.
  if (err == kNotSeen || err == ELOOP || err == ENOTDIR) {
    return Error::invalid("This item changed type immediately before deletion; it was refused.");
  }
  return error_from_errno(err, path);
}

Result<std::optional<std::string>> find_mount_inside(int dir, const std::string& path, const MountIdentity& home,
                                                     const char* outcome) {
  // A descriptor of its own: the caller's stays open and positioned.
  Fd self(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!self.valid()) return error_from_errno(errno, path);
  std::optional<std::string> mount;
  auto on_entry = [&](int, const std::string& name, const MountIdentity& id, const FolderStack& at) -> Result<Visit> {
    // A file can be a mount point too (a bind-mounted file).
    if (other_mount(id, home)) {
      mount = at.path_of(name);
      return Visit::kStop;
    }
    return id.is_dir ? Visit::kEnter : Visit::kNext;
  };
  auto on_leave = [](int, const std::string&, const FolderStack&) -> Status { return {}; };
  auto too_deep = [&](size_t levels) { return Error::invalid(too_deep_text(path, levels) + "; " + outcome); };
  VARNOLT_TRY(walk_below(std::move(self), path, on_entry, on_leave, too_deep));
  return mount;
}

}  // namespace varnolt::platform::posix
