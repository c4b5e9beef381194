// Windows implementation of staged_file.h: a new temporary file (CREATE_NEW, never through a
// reparse point) in the final name's folder, WriteFile with retries, FlushFileBuffers, then
// MoveFileExW over the final name (REPLACE_EXISTING | WRITE_THROUGH).
#include "platform/win32/native.h"

#include <algorithm>

#include "platform/platform.h"
#include "platform/staged_file.h"

namespace varnolt::platform {

namespace {

// The temporary name is hidden, carries the process id and sits in the target's own folder, so the
// final rename stays on one volume; for example "C:\out\report.csv" in process 1234 gives
// "C:\out\.report.csv.1234.partial", and a bare "report.csv" gives ".report.csv.1234.partial".
std::string temp_beside(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  return folder + "." + name + "." + std::to_string(::GetCurrentProcessId()) + ".partial";
}

int last_error() { return static_cast<int>(::GetLastError()); }

}  // namespace

Result<StagedFile> StagedFile::create(const std::string& path) {
  // An empty path or one ending in a separator names no file to replace, so it is rejected before
  // anything is created.
  if (path.empty() || win32::is_separator(path.back())) {
    return Error::invalid("The export needs a file name, not a folder: " + path);
  }
  const std::string temp = temp_beside(path);
  const std::wstring wtemp = win32::long_path(temp);
  ::DeleteFileW(wtemp.c_str());  // a leftover of this same process id (an earlier crash)
  // CREATE_NEW fails if the name still exists, and sharing mode 0 keeps every other opener out
  // until the handle closes.
  HANDLE h = ::CreateFileW(wtemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return error_from_errno(last_error(), path);
  return StagedFile(Fd(h), path, temp, false);
}

// Standard output has no temporary file: commit and abandon leave it open and do nothing.
StagedFile StagedFile::standard_output() { return StagedFile(Fd(::GetStdHandle(STD_OUTPUT_HANDLE)), "-", "", true); }

void StagedFile::abandon() {
  if (is_stdout_) return;
  fd_ = Fd();
  if (!temp_path_.empty()) ::DeleteFileW(win32::long_path(temp_path_).c_str());
  temp_path_.clear();
}

Status StagedFile::write(std::string_view bytes) {
  if (!fd_.valid()) return Error::internal("The export file is already closed.");
  size_t off = 0;
  while (off < bytes.size()) {
    DWORD wrote = 0;
    // WriteFile takes a DWORD length, so each call writes at most 2^30 bytes; a short write simply
    // continues from the new offset.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - off, 1u << 30));
    if (!::WriteFile(fd_.get(), bytes.data() + off, chunk, &wrote, nullptr))
      return error_from_errno(last_error(), path_);
    off += wrote;
  }
  return {};
}

Status StagedFile::commit() {
  if (is_stdout_) return {};
  if (!fd_.valid() || temp_path_.empty()) return Error::internal("The export file is already closed.");
  Status st;
  // Flushing before the rename puts the data on disk before the final name points at it.
  if (!::FlushFileBuffers(fd_.get())) st = error_from_errno(last_error(), path_);
  // The handle is closed before the rename because it was opened without sharing.
  fd_ = Fd();
  if (st.ok() && !::MoveFileExW(win32::long_path(temp_path_).c_str(), win32::long_path(path_).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    st = error_from_errno(last_error(), path_);
  }
  // On any failure abandon deletes the temporary file, so the final name keeps its old content.
  if (!st.ok()) {
    abandon();
    return st;
  }
  temp_path_.clear();
  return {};
}

}  // namespace varnolt::platform
