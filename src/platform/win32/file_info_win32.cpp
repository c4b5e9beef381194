// The last-access time and whether the running user may write the item, both read from a
// handle opened relative to the item's held parent without following a reparse point.
#include "platform/file_info.h"
#include "platform/platform.h"
#include "platform/win32/native.h"

namespace varnolt::platform {

Result<std::optional<int64_t>> access_time(const HeldItem& item) {
  HANDLE h = nullptr;
  if (int err = win32::open_relative(item.parent.get(), win32::widen(item.name), FILE_READ_ATTRIBUTES, 0, h)) {
    return error_from_errno(err, item.path);
  }
  Fd closer(h);
  FILE_BASIC_INFO bi{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &bi, sizeof bi)) {
    return error_from_errno(static_cast<int>(::GetLastError()), item.path);
  }
  return win32::filetime_ms(bi.LastAccessTime.QuadPart);
}

Result<bool> writable(const HeldItem& item) {
  HANDLE h = nullptr;
  int err = win32::open_relative(item.parent.get(), win32::widen(item.name), FILE_READ_ATTRIBUTES, 0, h);
  if (err) return error_from_errno(err, item.path);
  Fd look(h);
  FILE_BASIC_INFO bi{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &bi, sizeof bi)) {
    return error_from_errno(static_cast<int>(::GetLastError()), item.path);
  }
  const bool folder = bi.FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  if (!folder && (bi.FileAttributes & FILE_ATTRIBUTE_READONLY)) return false;
  wchar_t volume[MAX_PATH + 1] = {};
  DWORD flags = 0;
  if (::GetVolumePathNameW(win32::long_path(item.path).c_str(), volume, MAX_PATH) &&
      ::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_READ_ONLY_VOLUME)) {
    return false;
  }
  // The system's access check answers for the ACL: ask for the write right without
  // writing anything. A file another program holds without write sharing is still ours to
  // write once it lets go, so a sharing violation counts as writable.
  HANDLE w = nullptr;
  err =
      win32::open_relative(item.parent.get(), win32::widen(item.name), folder ? FILE_ADD_FILE : FILE_WRITE_DATA, 0, w);
  if (err == 0) {
    ::CloseHandle(w);
    return true;
  }
  if (err == ERROR_SHARING_VIOLATION) return true;
  if (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT) return false;
  return error_from_errno(err, item.path);
}

}  // namespace varnolt::platform
