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

namespace {

// The final path of an open folder ("\\?\C:\a" or "\\?\UNC\srv\share\a") as the
// plain absolute text split_absolute takes; empty when the system gives none.
std::string final_path(HANDLE h) {
  std::wstring buf(1024, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    buf = L"\\\\" + buf.substr(8);
  } else if (buf.rfind(L"\\\\?\\", 0) == 0) {
    buf = buf.substr(4);
  }
  return win32::narrow(buf);
}

// The folder open as `h` and every folder above it on its final path, nearest first.
Result<std::vector<FileId>> ancestry_of(HANDLE h, const std::string& path) {
  const std::string full = final_path(h);
  if (full.empty()) return error_from_errno(static_cast<int>(::GetLastError()), path);
  auto split = win32::split_absolute(full);
  if (!split) return error_from_errno(ERROR_BAD_PATHNAME, path);
  std::vector<FileId> out;
  for (size_t n = split->components.size() + 1; n-- > 0;) {
    Fd folder;
    std::string failed_at;
    if (int err =
            win32::walk_open(*split, n, FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_DIRECTORY_FILE, folder, failed_at)) {
      return error_from_errno(err, path);
    }
    EntryStat st;
    if (int err = win32::stat_handle(folder.get(), st)) return error_from_errno(err, path);
    out.push_back(FileId{st.device, st.inode});
  }
  return out;
}

}  // namespace

Result<std::vector<FileId>> held_ancestry(const HeldItem& item) {
  return ancestry_of(item.parent.get(), item.parent_path);
}

Result<std::vector<FileId>> folder_ancestry(const std::string& path) {
  HANDLE h = ::CreateFileW(win32::long_path(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return error_from_errno(static_cast<int>(::GetLastError()), path);
  Fd folder(h);
  return ancestry_of(h, path);
}

}  // namespace varnolt::platform
