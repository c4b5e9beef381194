// Windows implementation of file_ops.h: metadata and listings through the no-follow layer,
// and the rename that never replaces (FileRenameInformation with ReplaceIfExists false,
// on a handle opened relative to the held parent without following a reparse point).
#include <winternl.h>

#include <cstring>
#include <vector>

#include "platform/file_ops.h"
#include "platform/platform.h"
#include "platform/win32/native.h"

namespace varnolt::platform {

namespace {

// The metadata of `path` through its held parent; a drive or share root has no parent.
Result<HeldStat> held_metadata(const std::string& path) {
  auto split = win32::split_absolute(path);
  if (split && split->components.empty()) {
    HeldStat root;
    if (int err = stat_path(path, root.entry)) return error_from_errno(err, path);
    root.mount_point = true;
    return root;
  }
  VARNOLT_ASSIGN(HeldItem item, hold_item(path));
  return held_stat(item);
}

}  // namespace

Result<EntryInfo> entry_info(const std::string& path) {
  VARNOLT_ASSIGN(HeldStat st, held_metadata(path));
  EntryInfo info;
  info.is_dir = st.entry.type == EntryType::kDirectory;
  info.is_symlink = st.entry.type == EntryType::kSymlink;
  info.mount_point = st.mount_point;
  info.device = st.entry.device;
  info.inode = st.entry.inode;
  return info;
}

Result<bool> entry_exists(const std::string& path) {
  auto split = win32::split_absolute(path);
  if (split && split->components.empty()) {
    EntryStat st;
    return stat_path(path, st) == 0;
  }
  auto item = hold_item(path);
  if (!item) {
    if (item.error().kind == ErrorKind::kNotFound) return false;
    return item.error();
  }
  return held_exists(*item);
}

std::string system_message(const Error& e) {
  switch (e.kind) {
    case ErrorKind::kNotFound:
      return win32::message_of(ERROR_FILE_NOT_FOUND);
    case ErrorKind::kAccessDenied:
      return win32::message_of(ERROR_ACCESS_DENIED);
    case ErrorKind::kPathTooLong:
      return win32::message_of(ERROR_FILENAME_EXCED_RANGE);
    case ErrorKind::kLinkLoop:
      return win32::message_of(win32::kLinkRefused);
    default:
      return e.message;
  }
}

std::string filesystem_type(const std::string& path) {
  wchar_t volume[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(win32::long_path(path).c_str(), volume, MAX_PATH)) return {};
  wchar_t fs[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, fs, MAX_PATH)) return {};
  return win32::narrow(fs);
}

Result<std::vector<std::string>> list_names(const std::string& folder) {
  Fd dir;
  if (int err = open_directory(folder, dir)) return error_from_errno(err, folder);
  std::vector<std::string> names;
  if (int err = list_entries(dir, [&](const char* name, size_t len) { names.emplace_back(name, len); })) {
    return error_from_errno(err, folder);
  }
  return names;
}

Status check_folder_writable(const std::string& folder) {
  auto split = win32::split_absolute(folder);
  if (!split) return Error::invalid("Not an absolute filesystem path: " + folder);
  Fd dir;
  std::string failed_at;
  // Creating entries is what the folder's ACL must allow (removing one is decided by the
  // entry's own DELETE right, or FILE_DELETE_CHILD, which "Modify" does not grant); opening
  // the folder for those rights asks the system's own access check without changing anything.
  if (int err = win32::walk_open(*split, split->components.size(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
                                 FILE_DIRECTORY_FILE, dir, failed_at)) {
    return error_from_errno(err, failed_at.empty() ? folder : failed_at);
  }
  wchar_t volume[MAX_PATH + 1] = {};
  DWORD flags = 0;
  if (::GetVolumePathNameW(win32::long_path(folder).c_str(), volume, MAX_PATH) &&
      ::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_READ_ONLY_VOLUME)) {
    return error_from_errno(ERROR_WRITE_PROTECT, folder);
  }
  return {};
}

namespace {

bool bad_component(const std::string& name) {
  return name.empty() || name == "." || name == ".." || name.find_first_of("\\/") != std::string::npos;
}

}  // namespace

Status rename_entry(const HeldItem& item, const std::string& new_name, const ExpectedItem& expected) {
  if (bad_component(new_name)) return Error::invalid("A rename stays inside its folder.");
  HANDLE h = nullptr;
  if (int err = win32::open_relative(item.parent.get(), win32::widen(item.name), DELETE | FILE_READ_ATTRIBUTES, 0, h)) {
    return error_from_errno(err, item.path);
  }
  Fd file(h);
  // The handle renamed below is the object compared here with what the scan saw.
  EntryStat seen;
  if (int err = win32::stat_handle(h, seen)) return error_from_errno(err, item.path);
  VARNOLT_TRY(check_rename_object(seen, expected));
  const std::wstring target = win32::widen(new_name);
  std::vector<char> buf(sizeof(FILE_RENAME_INFORMATION) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buf.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = item.parent.get();  // the new name lives in the same held folder
  info->FileNameLength = static_cast<ULONG>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.data(), info->FileNameLength);
  IO_STATUS_BLOCK io{};
  constexpr int kFileRenameInformation = 10;
  const NTSTATUS st =
      win32::nt().set_information_file(h, &io, info, static_cast<ULONG>(buf.size()), kFileRenameInformation);
  if (st < 0) {
    const int err = win32::error_of_status(st);
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
      return Error::invalid("A sibling with that name already exists");
    return error_from_errno(err, item.path);
  }
  return {};
}

}  // namespace varnolt::platform
