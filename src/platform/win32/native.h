// The Windows side's own helpers, internal to src/platform/win32: the one UTF-8 <-> UTF-16
// conversion, the long-path form of a path, the relative open that is this layer's
// counterpart of openat (NtCreateFile with a root folder handle and
// FILE_OPEN_REPARSE_POINT, so no reparse point is ever followed), and the metadata read of
// an open handle. Error numbers here are Win32 error codes (GetLastError values).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fd.h"
#include "platform/fs.h"

namespace varnolt::platform::win32 {

// UTF-8 -> UTF-16 and back. Invalid UTF-8 bytes become U+FFFD; an unpaired surrogate in a
// file name (possible on NTFS) becomes U+FFFD on the way out.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The form of `path` the wide file calls accept past 260 characters: "/" becomes "\",
// a drive path becomes "\\?\C:\...", a UNC path "\\?\UNC\server\share\...". "." and ".."
// components are resolved lexically first (the "\\?\" form turns that off). A path that is
// already "\\?\" or "\\.\" is kept as it stands; a relative path is kept (with "\").
std::wstring long_path(std::string_view path);

// A path split into the part the walk opens first and the components below it:
// "C:\a\b" -> {"\\?\C:\", ["a", "b"]}, "\\srv\share\a" -> {"\\?\UNC\srv\share\", ["a"]}.
// nullopt for a path that is not absolute (drive-relative "C:a" included).
struct SplitPath {
  std::wstring root;
  std::string root_text;  // the root as the caller wrote it ("C:\")
  std::vector<std::wstring> components;
  std::vector<std::string> component_texts;
};
std::optional<SplitPath> split_absolute(std::string_view path);

// ERROR_STOPPED_ON_SYMLINK: the code a refused reparse point is reported with (not every
// SDK header names it).
inline constexpr int kLinkRefused = 681;

// True for "\" and "/".
inline bool is_separator(char c) { return c == '\\' || c == '/'; }

// Win32 code of an NTSTATUS.
int error_of_status(long status);

// The native calls of ntdll.dll this layer uses (the prototypes of winternl.h).
struct NtCalls {
  long(__stdcall* create_file)(HANDLE*, ACCESS_MASK, void* object_attributes, void* io_status, LARGE_INTEGER*,
                               ULONG attributes, ULONG share, ULONG disposition, ULONG options, void* ea,
                               ULONG ea_length);
  long(__stdcall* set_information_file)(HANDLE, void* io_status, void* info, ULONG length, int info_class);
  ULONG(__stdcall* status_to_error)(long status);
};
const NtCalls& nt();

// Opens `name` (one component, or a relative path) below the folder `root` without
// following a reparse point at its end (FILE_OPEN_REPARSE_POINT). `options` adds
// FILE_DIRECTORY_FILE / FILE_NON_DIRECTORY_FILE and the like. Returns 0 or a Win32 code.
int open_relative(HANDLE root, std::wstring_view name, ACCESS_MASK access, unsigned long options, HANDLE& out,
                  unsigned long share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
// Opens an absolute long path itself (a drive root or share), not following a reparse point.
int open_absolute(const std::wstring& path, ACCESS_MASK access, HANDLE& out,
                  unsigned long share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);

// Options of folder opens: synchronous, backup intent (so an administrator lists what
// ACLs would hide), never following the last component's reparse point.
inline constexpr ACCESS_MASK kListAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Everything EntryStat holds, read from an open handle (attributes, sizes, times, volume
// serial, file id, link count, reparse tag).
int stat_handle(HANDLE h, EntryStat& out);
// The same from a FindFirstFileW record: for files the system holds open without sharing
// (pagefile.sys), whose metadata only the directory gives. Link count and file id are 0.
void stat_from_find_data(const WIN32_FIND_DATAW& d, EntryStat& out);
// The entry type of attributes plus reparse tag: a symbolic link (or any name-surrogate
// reparse point that is not a folder junction) is kSymlink; any other folder reparse point
// (junction, volume mount point, cloud folder) is a folder flagged mount_root, never
// entered; a cloud placeholder file is a regular file whose data is never read.
struct Classified {
  EntryType type = EntryType::kOther;
  bool mount_root = false;
};
Classified classify(DWORD attributes, DWORD reparse_tag);

// FILETIME (100 ns since 1601) -> ms since 1970; nullopt before 1970 or for 0.
std::optional<int64_t> filetime_ms(int64_t ticks);
int64_t filetime_ns(int64_t ticks);  // ns since 1970, may be negative

// Walks `split` from its root one component at a time, each opened relative to the last
// with FILE_OPEN_REPARSE_POINT: a name-surrogate reparse point (symbolic link, junction)
// on the way fails with kLinkRefused and `failed_at` naming it. The last
// component is opened with `last_access`/`last_options`; `count` = 0 opens the root itself.
int walk_open(const SplitPath& split, size_t count, ACCESS_MASK last_access, unsigned long last_options, Fd& out,
              std::string& failed_at);

// The text of `split`'s first `count` components joined below its root.
std::string joined(const SplitPath& split, size_t count);

// The system's text for a Win32 error code, without the trailing line break.
std::string message_of(int code);

// Quotes one argument for CreateProcessW so CommandLineToArgvW gives it back unchanged.
std::wstring quote_argument(std::wstring_view arg);

}  // namespace varnolt::platform::win32
