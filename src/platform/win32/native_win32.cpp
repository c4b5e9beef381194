// The Windows side's shared helpers (native.h).
#include "platform/win32/native.h"

#include <winternl.h>

#include <optional>
#include <vector>

namespace varnolt::platform::win32 {

// Converts in two passes: the first call, with no output buffer, returns the UTF-16 length, and
// the second writes into a string of exactly that size. Empty input returns early because a zero
// length is not a valid input to the call.
std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Same two-pass sizing as widen, in the UTF-16 to UTF-8 direction; the empty case returns before
// any call.
std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

namespace {

// Needs a letter, a colon and a separator, so a drive-relative "C:a" is not absolute here and
// split_absolute gives nullopt for it.
bool drive_absolute(std::string_view p) {
  return p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
         is_separator(p[2]);
}
// Also true for "\\?\" and "\\.\" paths, which is why split_absolute and long_path test
// device_prefixed before this.
bool unc(std::string_view p) { return p.size() >= 2 && is_separator(p[0]) && is_separator(p[1]); }
bool device_prefixed(std::string_view p) {
  return p.size() >= 4 && is_separator(p[0]) && is_separator(p[1]) && (p[2] == '?' || p[2] == '.') &&
         is_separator(p[3]);
}

// Splits the text after `root_len` into components, resolving "." and ".." lexically.
void components_of(std::string_view rest, SplitPath& out) {
  // Walks up to and including the end, so a trailing component is visited. Empty and "." parts are
  // skipped, and ".." drops the last kept component. Both vectors are popped together so they stay
  // index-aligned. Example: "a\..\b" gives ["b"]. A ".." with nothing left to drop is ignored, so
  // "C:\..\x" resolves to C:\x.
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !is_separator(rest[j])) ++j;
    std::string_view c = rest.substr(i, j - i);
    if (c == "..") {
      if (!out.component_texts.empty()) {
        out.component_texts.pop_back();
        out.components.pop_back();
      }
    } else if (!c.empty() && c != ".") {
      out.component_texts.emplace_back(c);
      out.components.push_back(widen(c));
    }
    if (j >= rest.size()) break;
    i = j + 1;
  }
}

}  // namespace

std::optional<SplitPath> split_absolute(std::string_view path) {
  SplitPath out;
  if (device_prefixed(path)) {
    // "\\?\C:\x" or "\\?\UNC\srv\share\x": the root is the volume part, kept verbatim.
    std::string_view rest = path.substr(4);
    size_t root_end;
    std::string prefix(path.substr(0, 4));
    // "\\?\UNC\srv\share\x" has rest "UNC\srv\share\x". The server ends at index 7 and the share
    // at index 13, so the root is "\\?\UNC\srv\share\". A UNC form with no separator after the
    // server is refused. Only the spellings "UNC" and "unc" are recognised.
    if (rest.size() >= 4 && (rest.substr(0, 3) == "UNC" || rest.substr(0, 3) == "unc") && is_separator(rest[3])) {
      size_t server_end = rest.find_first_of("\\/", 4);
      if (server_end == std::string_view::npos) return std::nullopt;
      root_end = rest.find_first_of("\\/", server_end + 1);
      if (root_end == std::string_view::npos) root_end = rest.size();
    } else if (rest.size() >= 2 && rest[1] == ':') {
      root_end = 2;
    } else {
      root_end = rest.find_first_of("\\/");
      if (root_end == std::string_view::npos) root_end = rest.size();
    }
    // root_text keeps the caller's prefix exactly as written, while root below is rebuilt with
    // backslashes and the same '?' or '.' character.
    out.root_text = std::string(path.substr(0, 4 + root_end)) + "\\";
    std::string root = "\\\\" + std::string(1, path[2]) + "\\" + std::string(rest.substr(0, root_end)) + "\\";
    for (char& c : root) c = c == '/' ? '\\' : c;
    out.root = widen(root);
    // Components are parsed only when text follows the separator that ends the root.
    if (root_end < rest.size()) components_of(rest.substr(root_end + 1), out);
    return out;
  }
  // "c:/a/b" gives root_text "c:\" and root "\\?\c:\". The letter keeps the caller's case, and
  // components are parsed from index 3.
  if (drive_absolute(path)) {
    out.root_text = std::string(path.substr(0, 2)) + "\\";
    out.root = widen("\\\\?\\" + out.root_text);
    components_of(path.substr(3), out);
    return out;
  }
  if (unc(path)) {
    const size_t server_end = path.find_first_of("\\/", 2);
    // An empty server name ("\\\x") or a path with only a server is not absolute.
    if (server_end == std::string_view::npos || server_end == 2) return std::nullopt;
    size_t share_end = path.find_first_of("\\/", server_end + 1);
    if (share_end == std::string_view::npos) share_end = path.size();
    // An empty share name ("\\srv\\x") is refused. "\\srv\share\a" gives root "\\?\UNC\srv\share\"
    // and components ["a"].
    if (share_end == server_end + 1) return std::nullopt;
    std::string server(path.substr(2, server_end - 2));
    std::string share(path.substr(server_end + 1, share_end - server_end - 1));
    out.root_text = "\\\\" + server + "\\" + share + "\\";
    out.root = widen("\\\\?\\UNC\\" + server + "\\" + share + "\\");
    if (share_end < path.size()) components_of(path.substr(share_end + 1), out);
    return out;
  }
  // Relative and drive-relative paths reach here.
  return std::nullopt;
}

// root_text already ends in "\", so only later components are preceded by one. Root "C:\" with
// components a and b and count 2 gives "C:\a\b". A count of 0 gives the root text alone, and a
// count past the end stops at the last component.
std::string joined(const SplitPath& split, size_t count) {
  std::string out = split.root_text;
  for (size_t i = 0; i < count && i < split.component_texts.size(); ++i) {
    if (i > 0) out += '\\';
    out += split.component_texts[i];
  }
  return out;
}

std::wstring long_path(std::string_view path) {
  // Kept as written apart from "/" becoming "\" after the four-character prefix. No "." or ".."
  // resolution happens, because the prefix disables it.
  if (device_prefixed(path)) {
    std::wstring w = widen(path);
    for (size_t i = 4; i < w.size(); ++i) w[i] = w[i] == L'/' ? L'\\' : w[i];
    return w;
  }
  // Absolute paths are rebuilt from the split: "C:/a/../b" becomes "\\?\C:\b".
  if (auto split = split_absolute(path)) {
    std::wstring out = split->root;
    for (size_t i = 0; i < split->components.size(); ++i) {
      if (i > 0) out += L'\\';
      out += split->components[i];
    }
    return out;
  }
  // A relative path only has its slashes turned. Its dots stay, because relative resolution
  // depends on the current folder.
  std::wstring w = widen(path);
  for (wchar_t& c : w) c = c == L'/' ? L'\\' : c;
  return w;
}

// The three native calls come from ntdll.dll, which every process has loaded; they are
// looked up once instead of linked, so the layer needs no import library for them.
const NtCalls& nt() {
  // Resolved once, by the first caller; initialisation of a function-local static is thread-safe
  // in C++11 and later.
  static const NtCalls calls = [] {
    NtCalls c{};
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    c.create_file =
        reinterpret_cast<decltype(c.create_file)>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtCreateFile")));
    c.set_information_file = reinterpret_cast<decltype(c.set_information_file)>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtSetInformationFile")));
    c.status_to_error = reinterpret_cast<decltype(c.status_to_error)>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    return c;
  }();
  return calls;
}

// Converts through RtlNtStatusToDosError. Callers pass only negative (failure) statuses.
int error_of_status(long status) { return static_cast<int>(nt().status_to_error(status)); }

namespace {

// The name is resolved relative to the root handle, case-insensitively. FILE_OPEN fails rather
// than creating anything. SYNCHRONIZE is added because the synchronous-I/O option requires it.
// FILE_OPEN_REPARSE_POINT opens a reparse point itself instead of its target. A negative result is
// an error.
NTSTATUS create_relative(HANDLE root, UNICODE_STRING& us, ACCESS_MASK access, unsigned long options, HANDLE& h,
                         unsigned long share) {
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  return nt().create_file(
      &h, access | SYNCHRONIZE, &oa, &io, nullptr, 0, share, FILE_OPEN,
      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
}

// Characters no Windows name may hold, yet a folder on a foreign file system (a Linux disk
// seen through a compatibility layer, a share from a POSIX server) can list them.
bool has_foreign_name_character(std::wstring_view name) {
  // Returns true when the name holds any of * ? < > | or a double quote.
  return name.find_first_of(L"*?<>|\"") != std::wstring_view::npos;
}

// The file id of the entry of folder `root` named exactly `name` (case and all), read
// from a listing of its own handle so the caller's listing of `root` is left where it is.
std::optional<LARGE_INTEGER> file_id_in_listing(HANDLE root, std::wstring_view name) {
  // An empty name relative to root reopens the folder itself, giving a fresh handle with its own
  // listing position.
  UNICODE_STRING self{0, 0, const_cast<wchar_t*>(L"")};
  HANDLE h = nullptr;
  if (create_relative(root, self, kListAccess, FILE_DIRECTORY_FILE, h,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) < 0) {
    return std::nullopt;
  }
  std::vector<char> buffer(64 * 1024);
  std::optional<LARGE_INTEGER> found;
  // The first batch uses the restart class so the listing starts from the top whatever this
  // handle's position. Later batches continue where the last one stopped. The loop ends when the
  // name is found or the call fails, which includes running out of entries.
  for (auto cls = FileIdBothDirectoryRestartInfo; !found; cls = FileIdBothDirectoryInfo) {
    if (!::GetFileInformationByHandleEx(h, cls, buffer.data(), static_cast<DWORD>(buffer.size()))) break;
    for (size_t pos = 0;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + pos);
      // FileNameLength is in bytes and the name is not terminated, hence the division. The
      // comparison is exact, so case differences do not match.
      if (std::wstring_view(e->FileName, e->FileNameLength / sizeof(wchar_t)) == name) {
        found = e->FileId;
        break;
      }
      // A zero offset marks the last record of this batch.
      if (e->NextEntryOffset == 0) break;
      pos += e->NextEntryOffset;
    }
  }
  ::CloseHandle(h);
  return found;
}

}  // namespace

int open_relative(HANDLE root, std::wstring_view name, ACCESS_MASK access, unsigned long options, HANDLE& out,
                  unsigned long share) {
  out = nullptr;
  // UNICODE_STRING lengths are 16-bit byte counts. A 32767-character name (65534 bytes) fits; one
  // character more is refused here rather than silently truncated.
  if (name.size() * sizeof(wchar_t) > 0xFFFE) return ERROR_FILENAME_EXCED_RANGE;
  UNICODE_STRING us;
  us.Buffer = const_cast<wchar_t*>(name.data());
  us.Length = us.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  HANDLE h = nullptr;
  NTSTATUS st = create_relative(root, us, access, options, h, share);
  // A name the folder listed but no Windows path can spell is reached by its file id, found
  // in that same folder's listing: the object opened is the entry of that name, no other.
  if (st == static_cast<NTSTATUS>(0xC0000033L) /* STATUS_OBJECT_NAME_INVALID */ && root &&
      has_foreign_name_character(name)) {
    if (auto id = file_id_in_listing(root, name)) {
      UNICODE_STRING by_id;
      // With FILE_OPEN_BY_FILE_ID the "name" is the 8-byte id itself, still resolved relative to
      // root.
      by_id.Buffer = reinterpret_cast<wchar_t*>(&*id);
      by_id.Length = by_id.MaximumLength = sizeof(LARGE_INTEGER);
      st = create_relative(root, by_id, access, options | FILE_OPEN_BY_FILE_ID, h, share);
    }
  }
  // Only NTSTATUS values below zero are errors; success and informational statuses both open the
  // handle.
  if (st < 0) return error_of_status(st);
  out = h;
  return 0;
}

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW return a handle to a folder.
// FILE_FLAG_OPEN_REPARSE_POINT opens a reparse point at the path itself rather than following it.
int open_absolute(const std::wstring& path, ACCESS_MASK access, HANDLE& out, unsigned long share) {
  HANDLE h = ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    out = nullptr;
    return static_cast<int>(::GetLastError());
  }
  out = h;
  return 0;
}

std::optional<int64_t> filetime_ms(int64_t ticks) {
  constexpr int64_t kEpochTicks = 116444736000000000LL;  // 1601-01-01 to 1970-01-01 in 100 ns
  // The constant is the count of 100 ns ticks between 1601 and 1970. A value of kEpochTicks +
  // 25000 gives 2 ms, because the division truncates.
  if (ticks <= 0 || ticks < kEpochTicks) return std::nullopt;
  return (ticks - kEpochTicks) / 10000;
}

int64_t filetime_ns(int64_t ticks) {
  constexpr int64_t kEpochTicks = 116444736000000000LL;
  // There is no lower bound here: a time before 1970 comes out negative.
  return (ticks - kEpochTicks) * 100;
}

Classified classify(DWORD attributes, DWORD reparse_tag) {
  const bool dir = attributes & FILE_ATTRIBUTE_DIRECTORY;
  // The symlink tag is checked before the folder test, so a folder symbolic link is kSymlink. A
  // junction or other folder reparse point is a mount root.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (reparse_tag == IO_REPARSE_TAG_SYMLINK) return {EntryType::kSymlink, false};
    if (dir) return {EntryType::kDirectory, true};
    // A name surrogate on a file points elsewhere (a link of another kind): never a
    // regular file to read. Other file reparse points (cloud placeholders, deduplicated
    // files) hold their own data and are files with a size.
    if (IsReparseTagNameSurrogate(reparse_tag)) return {EntryType::kSymlink, false};
    return {EntryType::kRegular, false};
  }
  if (dir) return {EntryType::kDirectory, false};
  // Device entries are neither folders nor files to read.
  if (attributes & FILE_ATTRIBUTE_DEVICE) return {EntryType::kOther, false};
  return {EntryType::kRegular, false};
}

namespace {
int64_t ticks(const FILETIME& t) {
  // Joins the two 32-bit halves into one tick count.
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}
}  // namespace

int stat_handle(HANDLE h, EntryStat& out) {
  BY_HANDLE_FILE_INFORMATION bi{};
  if (!::GetFileInformationByHandle(h, &bi)) return static_cast<int>(::GetLastError());
  DWORD tag = 0;
  // The tag is asked for only when the reparse attribute is set. If that query fails the tag stays
  // 0, and classify then treats the entry as a mount-root folder or a regular file.
  if (bi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO ti{};
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &ti, sizeof ti)) tag = ti.ReparseTag;
  }
  FILE_STANDARD_INFO si{};
  // If standard info cannot be read, allocated_bytes is reported as 0 rather than failing the
  // whole stat.
  const bool have_std = ::GetFileInformationByHandleEx(h, FileStandardInfo, &si, sizeof si);
  const Classified c = classify(bi.dwFileAttributes, tag);
  out = EntryStat{};
  out.type = c.type;
  out.mount_root = c.mount_root;
  out.size_bytes = (static_cast<uint64_t>(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow;
  out.allocated_bytes =
      have_std && si.AllocationSize.QuadPart > 0 ? static_cast<uint64_t>(si.AllocationSize.QuadPart) : 0;
  // The volume serial and file index stand in for the POSIX device and inode numbers.
  out.device = bi.dwVolumeSerialNumber;
  out.inode = (static_cast<uint64_t>(bi.nFileIndexHigh) << 32) | bi.nFileIndexLow;
  out.link_count = bi.nNumberOfLinks;
  out.modified_at_ms = filetime_ms(ticks(bi.ftLastWriteTime));
  out.created_at_ms = filetime_ms(ticks(bi.ftCreationTime));
  // System files count as hidden too.
  out.hidden = bi.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  out.reparse_tag = tag;
  return 0;
}

void stat_from_find_data(const WIN32_FIND_DATAW& d, EntryStat& out) {
  const Classified c =
      classify(d.dwFileAttributes, (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? d.dwReserved0 : 0);
  out = EntryStat{};
  out.type = c.type;
  out.mount_root = c.mount_root;
  out.size_bytes = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  // A find record has no allocation size, so the logical size is used in its place.
  out.allocated_bytes = out.size_bytes;
  out.modified_at_ms = filetime_ms(ticks(d.ftLastWriteTime));
  out.created_at_ms = filetime_ms(ticks(d.ftCreationTime));
  out.hidden = d.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  out.reparse_tag = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? d.dwReserved0 : 0;
}

int walk_open(const SplitPath& split, size_t count, ACCESS_MASK last_access, unsigned long last_options, Fd& out,
              std::string& failed_at) {
  HANDLE h = nullptr;
  const bool root_is_last = count == 0;
  // With count 0 the root is the target and gets the caller's access. Otherwise it is opened only
  // for listing. The root itself is never checked for a reparse point.
  if (int err = open_absolute(split.root, root_is_last ? last_access | FILE_READ_ATTRIBUTES : kListAccess, h)) {
    failed_at = split.root_text;
    return err;
  }
  Fd cur(h);
  for (size_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    HANDLE next = nullptr;
    // Every component is opened as the reparse point itself, then looked at: a folder on
    // the way must be a plain folder (or a non-surrogate reparse folder such as a cloud
    // folder, which holds its own entries).
    int err = open_relative(cur.get(), split.components[i], last ? last_access | FILE_READ_ATTRIBUTES : kListAccess,
                            last ? last_options : 0, next);
    if (err != 0) {
      failed_at = joined(split, i + 1);
      return err;
    }
    Fd opened(next);
    FILE_ATTRIBUTE_TAG_INFO ti{};
    if (!::GetFileInformationByHandleEx(opened.get(), FileAttributeTagInfo, &ti, sizeof ti)) {
      failed_at = joined(split, i + 1);
      return static_cast<int>(::GetLastError());
    }
    // This check also covers the last component, so no handle to a link is ever returned. For
    // "C:\a\link\b" with count 3, failed_at becomes "C:\a\link" and the result is kLinkRefused.
    if ((ti.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (IsReparseTagNameSurrogate(ti.ReparseTag) || ti.ReparseTag == IO_REPARSE_TAG_SYMLINK)) {
      failed_at = joined(split, i + 1);
      return kLinkRefused;
    }
    // Only components above the target must be folders. The last component's type is left to
    // last_options.
    if (!last && !(ti.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      failed_at = joined(split, i + 1);
      return ERROR_DIRECTORY;
    }
    cur = std::move(opened);
  }
  out = std::move(cur);
  return 0;
}

std::string message_of(int code) {
  wchar_t* buf = nullptr;
  // The system allocates the buffer, so the address of buf is passed as if it were the buffer; the
  // buffer is then freed with LocalFree.
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf) ::LocalFree(buf);
  // Trims trailing line breaks, spaces and periods: "The text.\r\n" becomes "The text". An unknown
  // code falls back to "Windows error N".
  while (!text.empty() &&
         (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "Windows error " + std::to_string(code);
  return narrow(text);
}

std::wstring quote_argument(std::wstring_view arg) {
  // A non-empty argument with no whitespace or quote passes unchanged. An empty argument becomes
  // "" so it still counts as one argument.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    // Backslashes are literal unless they precede a quote. Before an embedded quote they are
    // doubled plus one, so a\"b becomes "a\\\"b".
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out += arg[i];
  }
  out += L'"';
  return out;
}

}  // namespace varnolt::platform::win32
