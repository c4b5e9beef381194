// Windows implementation of durable_file.h: a new temporary file (CREATE_NEW), written and
// flushed (FlushFileBuffers), then moved over the final name with MoveFileExW
// (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH: the call returns once the rename is
// on disk, which stands in for the folder flush of POSIX). Reading back opens the file itself
// (FILE_OPEN_REPARSE_POINT: a link is looked at, never followed) and keeps only a regular
// file on a disk.
#include "platform/win32/native.h"

#include <algorithm>
#include <cstdint>

#include "platform/durable_file.h"
#include "platform/platform.h"

namespace varnolt::platform {

namespace {

std::string join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && win32::is_separator(folder.back())) return folder + name;
  return folder + "\\" + name;
}

}  // namespace

Status write_file_durably(const std::string& folder, const std::string& name, std::string_view bytes) {
  const std::string final_path = join(folder, name);
  const std::string temp_path =
      join(folder, "." + name + "." + std::to_string(::GetCurrentProcessId()) + std::string(kPartialFileSuffix));
  const std::wstring wtemp = win32::long_path(temp_path);
  ::DeleteFileW(wtemp.c_str());  // a leftover of this same process id (an earlier crash)
  HANDLE h = ::CreateFileW(wtemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return error_from_errno(static_cast<int>(::GetLastError()), temp_path);
  Status st;
  size_t off = 0;
  while (st.ok() && off < bytes.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - off, 1u << 30));
    if (!::WriteFile(h, bytes.data() + off, chunk, &wrote, nullptr)) {
      st = error_from_errno(static_cast<int>(::GetLastError()), temp_path);
    }
    off += wrote;
  }
  if (st.ok() && !::FlushFileBuffers(h)) st = error_from_errno(static_cast<int>(::GetLastError()), temp_path);
  ::CloseHandle(h);
  if (st.ok() && !::MoveFileExW(wtemp.c_str(), win32::long_path(final_path).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    st = error_from_errno(static_cast<int>(::GetLastError()), final_path);
  }
  if (!st.ok()) ::DeleteFileW(wtemp.c_str());
  return st;
}

Result<std::vector<FolderFile>> list_folder_entries(const std::string& folder) {
  std::vector<FolderFile> out;
  Fd dir;
  if (int err = open_directory(folder, dir)) {
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return out;
    return error_from_errno(err, folder);
  }
  const int err = list_entries(dir, [&](const char* name, size_t len) {
    EntryStat st;
    if (stat_at(dir, name, st) != 0) return;  // gone meanwhile
    // A file that is a reparse point (cloud placeholder, deduplicated file) is not one of ours.
    const EntryType type = st.type == EntryType::kRegular && st.reparse_tag != 0 ? EntryType::kOther : st.type;
    out.push_back({std::string(name, len), st.size_bytes, type});
  });
  if (err) return error_from_errno(err, folder);
  return out;
}

Result<std::vector<FolderFile>> list_folder_files(const std::string& folder) {
  VARNOLT_ASSIGN(auto out, list_folder_entries(folder));
  std::erase_if(out, [](const FolderFile& f) { return f.type != EntryType::kRegular; });
  return out;
}

Result<std::optional<RegularFile>> RegularFile::open(const std::string& path) {
  HANDLE h = nullptr;
  if (int err = win32::open_absolute(win32::long_path(path), GENERIC_READ | FILE_READ_ATTRIBUTES | SYNCHRONIZE, h)) {
    return error_from_errno(err, path);
  }
  Fd fd(h);
  EntryStat st;
  if (int err = win32::stat_handle(h, st)) return error_from_errno(err, path);
  if (st.type != EntryType::kRegular || st.reparse_tag != 0 || ::GetFileType(h) != FILE_TYPE_DISK) {
    return std::optional<RegularFile>();
  }
  return std::optional<RegularFile>(RegularFile(std::move(fd), path, st.size_bytes));
}

Result<size_t> RegularFile::read(char* buffer, size_t length) {
  size_t used = 0;
  while (used < length) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(length - used, 1u << 30));
    if (!::ReadFile(fd_.get(), buffer + used, want, &got, nullptr)) {
      return error_from_errno(static_cast<int>(::GetLastError()), path_);
    }
    if (got == 0) break;
    used += got;
  }
  return used;
}

Status remove_file(const std::string& path) {
  if (::DeleteFileW(win32::long_path(path).c_str())) return {};
  const DWORD err = ::GetLastError();
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
  return error_from_errno(static_cast<int>(err), path);
}

}  // namespace varnolt::platform
