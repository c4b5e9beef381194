// The no-follow layer on Windows: the parent folder is opened one component at a time
// from the drive or share root, each component relative to the last with
// FILE_OPEN_REPARSE_POINT, and a symbolic link or junction on the way is refused. The
// item is then always reached relative to that held folder handle.
#include "platform/no_follow.h"
#include "platform/platform.h"
#include "platform/win32/native.h"

namespace varnolt::platform {

Result<HeldItem> hold_item(std::string_view text) {
  std::string path(text);
  auto split = win32::split_absolute(path);
  if (!split) return Error::invalid("Not an absolute filesystem path: " + path);
  if (split->components.empty()) return Error::invalid("Not an item path: " + path);
  HeldItem item;
  item.path = path;
  item.name = split->component_texts.back();
  item.parent_path = win32::joined(*split, split->components.size() - 1);
  std::string failed_at;
  if (int err = win32::walk_open(*split, split->components.size() - 1, win32::kListAccess, FILE_DIRECTORY_FILE,
                                 item.parent, failed_at)) {
    if (err == win32::kLinkRefused) return Error::link_loop(failed_at);
    return error_from_errno(err, failed_at.empty() ? item.parent_path : failed_at);
  }
  return item;
}

Result<HeldStat> held_stat(const HeldItem& item) {
  EntryStat parent;
  if (int err = win32::stat_handle(item.parent.get(), parent)) return error_from_errno(err, item.parent_path);
  HeldStat out;
  if (int err = stat_at(item.parent, item.name.c_str(), out.entry)) return error_from_errno(err, item.path);
  // A folder reparse point (junction, volume mount point) or another volume below the
  // parent is a mount point; a symbolic link is described as a link.
  out.mount_point = out.entry.mount_root || (out.entry.device != 0 && out.entry.device != parent.device);
  return out;
}

Result<bool> held_exists(const HeldItem& item) {
  HANDLE h = nullptr;
  const int err = win32::open_relative(item.parent.get(), win32::widen(item.name), FILE_READ_ATTRIBUTES, 0, h);
  if (err == 0) {
    ::CloseHandle(h);
    return true;
  }
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return false;
  if (err == ERROR_SHARING_VIOLATION) return true;  // held open without sharing: it is there
  return error_from_errno(err, item.path);
}

}  // namespace varnolt::platform
