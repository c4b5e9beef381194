// Linux implementation of file_ops.h: metadata and listings through the no-follow layer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/mounts.h"
#include "platform/platform.h"
#include "platform/posix/safe_open.h"
#include "platform/volumes.h"

#ifndef RENAME_NOREPLACE
// Defined only when the headers lack it; renameat2 is called through syscall() below with this
// flag, so the kernel fails with EEXIST instead of replacing an entry that already holds the
// target name.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace varnolt::platform {

namespace {

// The metadata of `path` through its held parent; "/" itself has no parent to hold.
Result<HeldStat> held_metadata(const std::string& path) {
  // "/" is looked up by its path instead, so the returned root leaves the HeldStat fields that
  // stat_path does not fill, such as mount_point, at their defaults.
  if (path == "/") {
    HeldStat root;
    if (int err = stat_path(path, root.entry)) return error_from_errno(err, path);
    return root;
  }
  VARNOLT_ASSIGN(HeldItem item, hold_item(path));
  return held_stat(item);
}

}  // namespace

Result<EntryInfo> entry_info(const std::string& path) {
  VARNOLT_ASSIGN(HeldStat st, held_metadata(path));
  EntryInfo info;
  // The type comes from a no-follow lookup, so a link to a folder gives is_symlink true and is_dir
  // false.
  info.is_dir = st.entry.type == EntryType::kDirectory;
  info.is_symlink = st.entry.type == EntryType::kSymlink;
  info.mount_point = st.mount_point;
  info.device = st.entry.device;
  info.inode = st.entry.inode;
  return info;
}

Result<bool> entry_exists(const std::string& path) {
  // Every other path counts as absent only when holding it fails with kNotFound; access, loop or
  // length failures come back as errors, not as false.
  if (path == "/") return true;
  auto item = hold_item(path);
  if (!item) {
    if (item.error().kind == ErrorKind::kNotFound) return false;
    return item.error();
  }
  return held_exists(*item);
}

// These four kinds get the C library's own text for the matching errno; every other kind returns
// its stored message unchanged.
std::string system_message(const Error& e) {
  switch (e.kind) {
    case ErrorKind::kNotFound: return std::strerror(ENOENT);
    case ErrorKind::kAccessDenied: return std::strerror(EACCES);
    case ErrorKind::kPathTooLong: return std::strerror(ENAMETOOLONG);
    case ErrorKind::kLinkLoop: return std::strerror(ELOOP);
    default: return e.message;
  }
}

namespace {

// Matches whole components only: "/mnt/a" covers "/mnt/a" and "/mnt/a/b" but not "/mnt/ab",
// because the character after the prefix must be '/' or the end; "/" covers every path.
bool mount_covers(const std::string& mount_point, const std::string& path) {
  if (mount_point == "/") return true;
  if (path.compare(0, mount_point.size(), mount_point) != 0) return false;
  return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

}  // namespace

// The longest covering mount point wins, e.g. mounts "/" (ext4) and "/home" (btrfs) give "btrfs"
// for "/home/u"; the path is compared as given, and an empty string comes back when no entry
// covers it.
std::string filesystem_type(const std::string& path) {
  std::string best_type;
  size_t best_len = 0;
  bool found = false;
  for (const MountEntry& m : parse_mountinfo(read_mount_table())) {
    // Later lines over the same mount point are mounted on top: ">=" keeps the last one.
    if (mount_covers(m.mount_point, path) && (!found || m.mount_point.size() >= best_len)) {
      best_len = m.mount_point.size();
      best_type = m.fs_type;
      found = true;
    }
  }
  return best_type;
}

Result<std::vector<std::string>> list_names(const std::string& folder) {
  Fd fd;
  posix::OpenFailure failure;
  // When the no-follow open names the component that stopped it in failure.at, the error carries
  // that component rather than the whole folder.
  if (int err = posix::open_no_follow(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY, fd, &failure)) {
    return error_from_errno(err, failure.at.empty() ? folder : failure.at);
  }
  // fdopendir takes the descriptor only on success, so it is released right after; on failure fd
  // still closes it.
  DIR* d = ::fdopendir(fd.get());
  if (!d) return error_from_errno(errno, folder);
  fd.release();
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, so errno is cleared first and a non-zero
  // value afterwards means a failed read.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  // Saved before closedir, which may change errno.
  int err = errno;
  ::closedir(d);
  if (err != 0) return error_from_errno(err, folder);
  return names;
}

Status check_folder_writable(const std::string& folder) {
  // Write is needed to add or rename entries and search to reach them; access() checks with the
  // real user and group IDs.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return error_from_errno(errno, folder);
  return {};
}

Status rename_entry(const HeldItem& item, const std::string& new_name, const ExpectedItem& expected) {
  if (new_name.empty() || new_name.find('/') != std::string::npos || new_name == "." || new_name == "..") {
    return Error::invalid("A rename stays inside its folder.");
  }
  EntryStat seen;
  // stat_at does not follow links, so `seen` describes the object at item.name itself, which the
  // expected identity is checked against.
  if (int err = stat_at(item.parent, item.name.c_str(), seen)) return error_from_errno(err, item.path);
  VARNOLT_TRY(check_rename_object(seen, expected));
  // Source and target share the held parent descriptor, so the entry never leaves its folder;
  // RENAME_NOREPLACE makes an existing sibling fail with EEXIST.
  if (::syscall(SYS_renameat2, item.parent.get(), item.name.c_str(), item.parent.get(), new_name.c_str(),
                RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err == EEXIST) return Error::invalid("A sibling with that name already exists");
    return error_from_errno(err, item.path);
  }
  // The rename took whatever held the name at that instant: another object goes back.
  EntryStat moved;
  // A different device or inode under the new name means another object was swapped in before the
  // rename; it is moved back under the old name, without overwriting, and the call reports a
  // change.
  if (stat_at(item.parent, new_name.c_str(), moved) == 0 &&
      (moved.device != seen.device || moved.inode != seen.inode)) {
    ::syscall(SYS_renameat2, item.parent.get(), new_name.c_str(), item.parent.get(), item.name.c_str(),
              RENAME_NOREPLACE);
    return Error::changed("Item changed since the scan; rescan first.");
  }
  return {};
}

}  // namespace varnolt::platform
