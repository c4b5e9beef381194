// Windows implementation of file_read.h. The file is reached through its parent folder,
// held by the no-follow walk (no symbolic link or junction on the way), then looked at by
// attributes alone (an open for FILE_READ_ATTRIBUTES with FILE_OPEN_REPARSE_POINT never
// recalls a cloud placeholder), and only a plain file is opened for reading; the read
// handle must be the file that was looked at (volume serial and file id).
#include <vector>

#include "platform/file_read.h"
#include "platform/no_follow.h"
#include "platform/platform.h"
#include "platform/win32/native.h"

namespace varnolt::platform {

namespace {

FileMeta meta_of(const EntryStat& st) {
  FileMeta m;
  m.type = st.type == EntryType::kSymlink                          ? FileMeta::Type::kSymlink
           : st.type == EntryType::kRegular && st.reparse_tag == 0 ? FileMeta::Type::kRegular
                                                                   : FileMeta::Type::kOther;
  m.size_bytes = st.size_bytes;
  m.device = st.device;
  m.inode = st.inode;
  m.link_count = st.link_count;
  return m;
}

Result<FileMeta> meta_of_handle(HANDLE h, const std::string& path) {
  EntryStat st;
  if (int err = win32::stat_handle(h, st)) return error_from_errno(err, path);
  FileMeta m = meta_of(st);
  FILE_BASIC_INFO bi{};
  if (::GetFileInformationByHandleEx(h, FileBasicInfo, &bi, sizeof bi)) {
    m.modified_ns = win32::filetime_ns(bi.LastWriteTime.QuadPart);
  }
  return m;
}

Error refusal_of(const Error& e) {
  if (e.kind == ErrorKind::kLinkLoop) return Error::access_denied(kLinkRefusalPrefix + e.message);
  return e;
}

}  // namespace

Result<FileMeta> stat_no_follow(const std::string& path) {
  auto held = hold_item(path);
  if (!held) {
    auto split = win32::split_absolute(path);
    if (split && split->components.empty()) {
      HANDLE h = nullptr;
      if (int err = win32::open_absolute(split->root, FILE_READ_ATTRIBUTES, h)) return error_from_errno(err, path);
      Fd closer(h);
      return meta_of_handle(h, path);
    }
    return refusal_of(held.error());
  }
  HANDLE h = nullptr;
  if (int err = win32::open_relative(held->parent.get(), win32::widen(held->name), FILE_READ_ATTRIBUTES, 0, h)) {
    return error_from_errno(err, path);
  }
  Fd closer(h);
  return meta_of_handle(h, path);
}

// Windows has no FIFOs or devices in a folder: what is not a regular file is a reparse
// point or a cloud placeholder.
Error not_regular_refusal(const FileMeta&) { return Error::access_denied(kSpecialFileRefusal); }

Result<ReadableFile> ReadableFile::open(const std::string& path) {
  auto held = hold_item(path);
  if (!held) return refusal_of(held.error());
  const std::wstring name = win32::widen(held->name);
  // 1. Look at the object by its attributes only.
  HANDLE look = nullptr;
  if (int err = win32::open_relative(held->parent.get(), name, FILE_READ_ATTRIBUTES, 0, look)) {
    return error_from_errno(err, path);
  }
  Fd look_closer(look);
  VARNOLT_ASSIGN(FileMeta before, meta_of_handle(look, path));
  if (before.type == FileMeta::Type::kSymlink) return Error::access_denied(kLinkRefusalPrefix + path);
  if (before.type != FileMeta::Type::kRegular) return not_regular_refusal(before);
  // 2. Open it for reading, still without following a reparse point swapped in meanwhile.
  HANDLE h = nullptr;
  if (int err = win32::open_relative(held->parent.get(), name, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                                     FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, h)) {
    return error_from_errno(err, path);
  }
  return checked(h, path, before);
}

Result<ReadableFile> ReadableFile::open_by_path(const std::string& path) { return open(path); }

// The look before the open is what refuses links and devices here; it costs one relative open,
// so a file the scan saw as regular takes the same path as any other.
Result<ReadableFile> ReadableFile::open_seen_regular(const std::string& path) { return open(path); }

ReadableFile& ReadableFile::operator=(ReadableFile&& o) noexcept {
  if (this != &o) {
    if (fd_) ::CloseHandle(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    opened_meta_ = o.opened_meta_;
    o.fd_ = kNoFd;
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (fd_) ::CloseHandle(fd_);
}

Result<FileMeta> ReadableFile::meta() const { return meta_of_handle(fd_, path_); }

// Windows has no cached-only read: `missed_cache` stays false, so readers never grow the pool
// on a cold-cache signal they cannot get.
Result<size_t> ReadableFile::read_at(uint64_t offset, char* buffer, size_t length, bool* missed_cache) const {
  if (missed_cache) *missed_cache = false;
  size_t done = 0;
  while (done < length) {
    OVERLAPPED at{};
    const uint64_t pos = offset + done;
    at.Offset = static_cast<DWORD>(pos);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
    if (!::ReadFile(fd_, buffer + done, want, &got, &at)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      return error_from_errno(static_cast<int>(err), path_);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// The handle was opened with FILE_SEQUENTIAL_ONLY: the cache manager already reads ahead.
void ReadableFile::advise_sequential() const {}

std::string failure_sentence(const Error& e, const std::string& path) {
  if (e.message == path) {
    if (e.kind == ErrorKind::kNotFound) return win32::message_of(ERROR_FILE_NOT_FOUND);
    if (e.kind == ErrorKind::kAccessDenied) return win32::message_of(ERROR_ACCESS_DENIED);
    if (e.kind == ErrorKind::kPathTooLong) return win32::message_of(ERROR_FILENAME_EXCED_RANGE);
    if (e.kind == ErrorKind::kLinkLoop) return win32::message_of(win32::kLinkRefused);
  }
  return e.message;
}

}  // namespace varnolt::platform
