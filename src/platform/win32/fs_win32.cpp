// Windows implementation of the directory walking calls: folders are opened one component
// at a time relative to their parent (NtCreateFile with FILE_OPEN_REPARSE_POINT, so no
// symbolic link or junction is passed through), listed in 64 KiB batches of
// FILE_ID_BOTH_DIR_INFO, and an entry's metadata is read from a handle opened relative to
// its folder (volume serial + file id identify hard links; the link count comes with it).
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/fs.h"
#include "platform/platform.h"
#include "platform/win32/native.h"

namespace varnolt::platform {

using win32::kLinkRefused;

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_) ::CloseHandle(fd_);
    fd_ = o.fd_;
    o.fd_ = kNoFd;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_) ::CloseHandle(fd_);
}

namespace {

constexpr size_t kDirBufferBytes = 64 * 1024;

// A folder opened relative to `parent` must not be a symbolic link or junction itself.
int refuse_surrogate(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO ti{};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &ti, sizeof ti))
    return static_cast<int>(::GetLastError());
  if ((ti.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(ti.ReparseTag))
    return kLinkRefused;
  return 0;
}

// The folder's own record of an entry (FindFirstFileExW), for entries that cannot be opened.
int stat_by_find(const std::wstring& full, EntryStat& out) {
  WIN32_FIND_DATAW d{};
  HANDLE f = ::FindFirstFileExW(full.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
  if (f == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  ::FindClose(f);
  win32::stat_from_find_data(d, out);
  return 0;
}

std::wstring folder_path(HANDLE dir) {
  std::wstring buf(1024, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(dir, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n + 1);
  }
}

}  // namespace

int open_directory(const std::string& path, Fd& out) {
  auto split = win32::split_absolute(path);
  if (!split) return ERROR_BAD_PATHNAME;
  std::string failed_at;
  return win32::walk_open(*split, split->components.size(), win32::kListAccess, FILE_DIRECTORY_FILE, out, failed_at);
}

int open_directory_at(const Fd& parent, const char* name, Fd& out) {
  HANDLE h = nullptr;
  if (int err = win32::open_relative(parent.get(), win32::widen(name), win32::kListAccess, FILE_DIRECTORY_FILE, h)) {
    return err;
  }
  Fd opened(h);
  if (int err = refuse_surrogate(h)) return err;
  out = std::move(opened);
  return 0;
}

struct DirectoryReader::State {
  HANDLE dir = nullptr;
  std::vector<char> buffer = std::vector<char>(kDirBufferBytes);
  size_t pos = 0;        // offset of the next record in `buffer`
  bool have = false;     // `buffer` holds records not yet returned
  bool started = false;  // the first batch restarts the listing
  bool ended = false;
  std::string name;  // the last returned name, UTF-8
  // The record of the last returned name (inside `buffer`), for stat_at of that name.
  const FILE_ID_BOTH_DIR_INFO* last = nullptr;
  std::optional<uint64_t> volume;  // the folder's volume serial, read once when first needed
};

namespace {

// The reader that returned a name last on this thread. stat_at of exactly that name in
// exactly that folder (the walk's pattern: next(), then stat_at of the name it gave) is
// answered from the listing record instead of opening the entry.
thread_local DirectoryReader::State* t_last_reader = nullptr;

// An entry's metadata from its listing record. The listing has no link count: a regular
// file is opened (attributes only, never its data) for it, so hard links are still known.
// The volume is the folder's: on NTFS another volume is only reached through a mount-point
// reparse point, which is flagged mount_root.
int stat_from_listing(DirectoryReader::State& s, EntryStat& out) {
  const FILE_ID_BOTH_DIR_INFO& e = *s.last;
  if (!s.volume) {
    EntryStat folder;
    if (int err = win32::stat_handle(s.dir, folder)) return err;
    s.volume = folder.device;
  }
  const DWORD tag = (e.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? e.EaSize : 0;
  const win32::Classified c = win32::classify(e.FileAttributes, tag);
  out = EntryStat{};
  out.type = c.type;
  out.mount_root = c.mount_root;
  out.size_bytes = e.EndOfFile.QuadPart > 0 ? static_cast<uint64_t>(e.EndOfFile.QuadPart) : 0;
  out.allocated_bytes = e.AllocationSize.QuadPart > 0 ? static_cast<uint64_t>(e.AllocationSize.QuadPart) : 0;
  out.device = *s.volume;
  out.inode = static_cast<uint64_t>(e.FileId.QuadPart);
  out.link_count = 1;
  out.modified_at_ms = win32::filetime_ms(e.LastWriteTime.QuadPart);
  out.created_at_ms = win32::filetime_ms(e.CreationTime.QuadPart);
  out.hidden = e.FileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  out.reparse_tag = tag;
  if (c.type == EntryType::kRegular) {
    HANDLE h = nullptr;
    const std::wstring_view wname(e.FileName, e.FileNameLength / sizeof(wchar_t));
    if (win32::open_relative(s.dir, wname, FILE_READ_ATTRIBUTES, 0, h) == 0) {
      FILE_STANDARD_INFO si{};
      if (::GetFileInformationByHandleEx(h, FileStandardInfo, &si, sizeof si)) out.link_count = si.NumberOfLinks;
      ::CloseHandle(h);
    }
  }
  return 0;
}

}  // namespace

int stat_at(const Fd& dir, const char* name, EntryStat& out) {
  if (DirectoryReader::State* r = t_last_reader; r && r->last && r->dir == dir.get() && name == r->name.c_str()) {
    return stat_from_listing(*r, out);
  }
  const std::wstring wname = win32::widen(name);
  HANDLE h = nullptr;
  int err = win32::open_relative(dir.get(), wname, FILE_READ_ATTRIBUTES, 0, h);
  // Held without sharing (pagefile.sys), or closed to us (System Volume Information): the
  // folder's own record still names its type, size and times, so the walk lists the entry
  // and meets the refusal only if it tries to enter it, as on POSIX.
  if (err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED) {
    std::wstring folder = folder_path(dir.get());
    if (folder.empty()) return err;
    if (folder.back() != L'\\') folder += L'\\';
    err = stat_by_find(folder + wname, out);
    out.device = 0;
    EntryStat parent;
    if (err == 0 && win32::stat_handle(dir.get(), parent) == 0) out.device = parent.device;
    return err;
  }
  if (err) return err;
  Fd closer(h);
  return win32::stat_handle(h, out);
}

int stat_path(const std::string& path, EntryStat& out) {
  const std::wstring full = win32::long_path(path);
  HANDLE h = nullptr;
  int err = win32::open_absolute(full, FILE_READ_ATTRIBUTES, h);
  if (err == ERROR_SHARING_VIOLATION) return stat_by_find(full, out);
  if (err) return err;
  Fd closer(h);
  return win32::stat_handle(h, out);
}

int find_link_on_path(const std::string& path, std::string& offending) {
  auto split = win32::split_absolute(path);
  if (!split) {
    offending = path;
    return ERROR_BAD_PATHNAME;
  }
  for (size_t i = 1; i <= split->components.size(); ++i) {
    const std::string partial = win32::joined(*split, i);
    EntryStat st;
    if (int err = stat_path(partial, st); err != 0) {
      offending = partial;
      return err;
    }
    if (st.type == EntryType::kSymlink || (st.reparse_tag != 0 && IsReparseTagNameSurrogate(st.reparse_tag))) {
      offending = partial;
      return kLinkRefused;
    }
  }
  return 0;
}

namespace {

bool dot_name(const FILE_ID_BOTH_DIR_INFO* e) {
  const size_t n = e->FileNameLength / sizeof(wchar_t);
  return (n == 1 && e->FileName[0] == L'.') || (n == 2 && e->FileName[0] == L'.' && e->FileName[1] == L'.');
}

}  // namespace

DirectoryReader::DirectoryReader(const Fd& dir) : state_(new State) { state_->dir = dir.get(); }
DirectoryReader::DirectoryReader() : state_(new State) {}
DirectoryReader::~DirectoryReader() {
  if (t_last_reader == state_) t_last_reader = nullptr;
  delete state_;
}

void DirectoryReader::reset(const Fd& dir) {
  state_->dir = dir.get();
  state_->last = nullptr;
  state_->volume.reset();
  state_->pos = 0;
  state_->have = false;
  state_->started = false;
  state_->ended = false;
}

int DirectoryReader::next(const char*& name, size_t& length, bool& done) {
  State& s = *state_;
  done = false;
  for (;;) {
    if (!s.have) {
      if (s.ended) {
        done = true;
        return 0;
      }
      const auto cls = s.started ? FileIdBothDirectoryInfo : FileIdBothDirectoryRestartInfo;
      s.started = true;
      s.last = nullptr;  // the buffer is about to be overwritten
      if (!::GetFileInformationByHandleEx(s.dir, cls, s.buffer.data(), static_cast<DWORD>(s.buffer.size()))) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_NO_MORE_FILES) {
          s.ended = true;
          done = true;
          return 0;
        }
        return static_cast<int>(err);
      }
      s.pos = 0;
      s.have = true;
    }
    const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(s.buffer.data() + s.pos);
    if (e->NextEntryOffset == 0) {
      s.have = false;
    } else {
      s.pos += e->NextEntryOffset;
    }
    if (dot_name(e)) continue;
    s.name = win32::narrow(std::wstring_view(e->FileName, e->FileNameLength / sizeof(wchar_t)));
    s.last = e;
    t_last_reader = &s;
    name = s.name.c_str();
    length = s.name.size();
    return 0;
  }
}

size_t DirectoryReader::pending() const {
  const State& s = *state_;
  if (!s.have) return 0;
  size_t n = 0;
  size_t pos = s.pos;
  for (;;) {
    const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(s.buffer.data() + pos);
    if (!dot_name(e)) ++n;
    if (e->NextEntryOffset == 0) break;
    pos += e->NextEntryOffset;
  }
  return n;
}

// A process may hold millions of handles; a walk's depth is bounded by memory alone.
size_t folder_depth_limit() { return SIZE_MAX; }

std::string error_message(int err) { return win32::message_of(err); }

unsigned processor_count() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process) {
    unsigned n = 0;
    for (DWORD_PTR m = process; m; m &= m - 1) ++n;
    return n;
  }
  SYSTEM_INFO si{};
  ::GetSystemInfo(&si);
  return si.dwNumberOfProcessors;
}

std::optional<std::string> canonical_path(const std::string& path) {
  HANDLE h = ::CreateFileW(win32::long_path(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  Fd closer(h);
  std::wstring p = folder_path(h);
  if (p.empty()) return std::nullopt;
  // "\\?\C:\x" -> "C:\x"; "\\?\UNC\srv\share" -> "\\srv\share".
  if (p.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    p = L"\\\\" + p.substr(8);
  } else if (p.rfind(L"\\\\?\\", 0) == 0) {
    p = p.substr(4);
  }
  return win32::narrow(p);
}

bool is_not_found_error(int err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_DIRECTORY ||
         err == ERROR_INVALID_NAME || err == ERROR_BAD_NETPATH || err == ERROR_BAD_NET_NAME;
}
bool is_access_error(int err) {
  return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_PRIVILEGE_NOT_HELD;
}
bool is_link_refusal_error(int err) { return err == kLinkRefused || err == ERROR_CANT_ACCESS_FILE; }
int link_refusal_error() { return kLinkRefused; }
bool is_name_too_long_error(int err) { return err == ERROR_FILENAME_EXCED_RANGE; }

unsigned long process_id() { return ::GetCurrentProcessId(); }

}  // namespace varnolt::platform
