// Windows implementation of the basic process, file and notice calls of platform.h.
#include "platform/win32/native.h"

#include <bcrypt.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <vector>

#include "platform/platform.h"

namespace varnolt::platform {

// GetEnvironmentVariableW returns the length without the terminator when the value fits, or the
// size it needs, terminator included, when it does not. The buffer then grows to that size and the
// call repeats, so a 300-character value takes two passes: 301 on the first, 300 on the second.
std::optional<std::string> env(const char* name) {
  const std::wstring wname = win32::widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(0);
    const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // Last error was cleared before the call, so a zero return tells an unset variable (nullopt)
    // apart from a set but empty one (empty string).
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return win32::narrow(value);
    }
    value.resize(n);
  }
}

// The first call gives the size with the terminator, the second the length without it.
std::optional<std::string> current_dir() {
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return std::nullopt;
  std::wstring buf(n, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(n, buf.data());
  // A result at or above `n` means the working folder grew between the two calls; that counts as
  // no answer rather than a retry.
  if (got == 0 || got >= n) return std::nullopt;
  buf.resize(got);
  return win32::narrow(buf);
}

namespace {

std::optional<std::string> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<std::string> out;
  // An empty path counts as no answer; the buffer is freed in every case, since the call may
  // allocate it even when it fails.
  if (SUCCEEDED(hr) && path && path[0]) out = win32::narrow(path);
  if (path) ::CoTaskMemFree(path);
  return out;
}

// A folder from the environment when the known-folder call cannot answer (no user profile
// loaded): the variable must name an absolute path.
std::optional<std::string> absolute_env(const char* name) {
  auto v = env(name);
  // A set but relative value is dropped, so callers only ever get an absolute path or nothing.
  if (v && win32::split_absolute(*v)) return v;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> home_dir() {
  if (auto p = known_folder(FOLDERID_Profile)) return p;
  return absolute_env("USERPROFILE");
}

std::optional<std::string> user_data_root() {
  if (auto p = known_folder(FOLDERID_RoamingAppData)) return p;
  return absolute_env("APPDATA");
}

// The environment only: a crash note must land where %LOCALAPPDATA% says even when the
// shell's known-folder service is what failed, and with the variable unset the caller puts
// it under the working folder.
std::optional<std::string> user_state_root() { return absolute_env("LOCALAPPDATA"); }

std::string platform_name() { return "windows"; }

// Native system info reports the machine's processor even to a 32-bit process under WOW64, so such
// a process on a 64-bit machine still gets "x86_64".
std::string machine_arch() {
  SYSTEM_INFO si{};
  ::GetNativeSystemInfo(&si);
  switch (si.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x86_64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "aarch64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    default:
      return "unknown";
  }
}

// Requests above 1 MiB are filled in chunks: 3 MiB plus 5 bytes takes four calls (three of 1 MiB,
// then 5). A request for zero bytes makes no call and returns an empty string.
Result<std::string> random_bytes(size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(n - got, 1u << 20));
    const NTSTATUS st =
        ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + got), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS is a failure; any bytes already filled are discarded with the error.
    if (st < 0)
      return Error::internal("The system random source failed: " + win32::message_of(win32::error_of_status(st)));
    got += chunk;
  }
  return out;
}

// A process in an interactive session has a visible window station; a service (session 0)
// or a scheduled task without a logged-on desktop does not, and must serve instead.
bool has_display() {
  USEROBJECTFLAGS flags{};
  HWINSTA station = ::GetProcessWindowStation();
  // No window station, or a failed query, counts as no display.
  if (!station || !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) return false;
  return flags.dwFlags & WSF_VISIBLE;
}

// The codes are Win32 error codes, including the layer's own kLinkRefused. Any code not listed
// becomes an I/O error carrying the system's message.
Error error_from_errno(int err, const std::string& path) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return Error::not_found(path);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_WRITE_PROTECT:
      return Error::access_denied(path);
    case ERROR_FILENAME_EXCED_RANGE:
      return Error::path_too_long(path);
    case win32::kLinkRefused:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return Error::link_loop(path);
    default:
      return Error::io(path, win32::message_of(err));
  }
}

Status make_dirs(const std::string& path) {
  if (path.empty()) return Error::invalid("An empty folder path cannot be created.");
  auto split = win32::split_absolute(path);
  if (!split) return Error::invalid("Not an absolute filesystem path: " + path);
  std::wstring partial = split->root;
  // Each prefix from the root is created in turn, so C:\a\b creates C:\a, then C:\a\b. An existing
  // name is accepted at every level, and a failure names only the prefix reached.
  for (size_t i = 0; i < split->components.size(); ++i) {
    if (i > 0) partial += L'\\';
    partial += split->components[i];
    if (!::CreateDirectoryW(partial.c_str(), nullptr)) {
      const DWORD err = ::GetLastError();
      if (err != ERROR_ALREADY_EXISTS) return error_from_errno(static_cast<int>(err), win32::joined(*split, i + 1));
    }
  }
  // Existing names were accepted above, so a file already sitting at the full path would pass the
  // loop; this check turns that into an error.
  const DWORD attrs = ::GetFileAttributesW(partial.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return error_from_errno(static_cast<int>(::GetLastError()), path);
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return Error::io(path, "Not a directory");
  return {};
}

Status write_file(const std::string& path, std::string_view text) {
  // CREATE_ALWAYS empties an existing file first. The handle closes on every return through
  // `closer`.
  HANDLE h = ::CreateFileW(win32::long_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return error_from_errno(static_cast<int>(::GetLastError()), path);
  Fd closer(h);
  size_t off = 0;
  while (off < text.size()) {
    DWORD wrote = 0;
    // WriteFile takes a DWORD count, so at most 1 GiB goes per call; `off` advances by what was
    // actually written, so a short write simply loops.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - off, 1u << 30));
    if (!::WriteFile(h, text.data() + off, chunk, &wrote, nullptr)) {
      return error_from_errno(static_cast<int>(::GetLastError()), path);
    }
    off += wrote;
  }
  return {};
}

Result<std::string> read_file(const std::string& path) {
  HANDLE h = ::CreateFileW(win32::long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return error_from_errno(static_cast<int>(::GetLastError()), path);
  Fd closer(h);
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, buf, sizeof buf, &got, nullptr))
      return error_from_errno(static_cast<int>(::GetLastError()), path);
    // Zero bytes from a successful read is end of file.
    if (got == 0) break;
    out.append(buf, got);
  }
  return out;
}

bool path_exists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  // Any failure, access denial included, reads as "does not exist".
  return ::GetFileAttributesExW(win32::long_path(path).c_str(), GetFileExInfoStandard, &d) != 0;
}

static std::atomic<bool> g_notice_dialogs{true};

void show_error_box(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
  // The text always reaches stderr first, so it survives when dialogs are off.
  if (!g_notice_dialogs.load()) return;  // headless runs never block on a dialog
  ::MessageBoxW(nullptr, win32::widen(text).c_str(), win32::widen(title).c_str(), MB_OK | MB_ICONERROR | MB_TOPMOST);
}

void enable_notice_dialogs(bool enabled) { g_notice_dialogs.store(enabled); }

namespace {

// The callback and the guard are shared by the exception filter and the abort handler.
void (*g_on_fatal)(const char*) = nullptr;
std::atomic<bool> g_fatal_entered{false};

const char* exception_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "EXCEPTION_ACCESS_VIOLATION (invalid memory access)";
    case EXCEPTION_STACK_OVERFLOW:
      return "EXCEPTION_STACK_OVERFLOW (stack overflow)";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "EXCEPTION_ILLEGAL_INSTRUCTION (illegal instruction)";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "EXCEPTION_INT_DIVIDE_BY_ZERO (arithmetic fault)";
    case EXCEPTION_IN_PAGE_ERROR:
      return "EXCEPTION_IN_PAGE_ERROR (bus error)";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return "EXCEPTION_DATATYPE_MISALIGNMENT (bus error)";
    default:
      return "unhandled exception";
  }
}

void run_fatal(const char* name) {
  // The exchange returns the earlier value, so the callback runs at most once even when two
  // threads fault or an abort follows an exception.
  if (!g_fatal_entered.exchange(true) && g_on_fatal) g_on_fatal(name);
}

LONG WINAPI unhandled_exception(EXCEPTION_POINTERS* info) {
  // A missing record maps to code 0, which names a generic unhandled exception.
  run_fatal(exception_name(info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0));
  return EXCEPTION_CONTINUE_SEARCH;  // the system then ends the process as it would have
}

void abort_handler(int) {
  run_fatal("SIGABRT (abort)");
  // The default is restored before re-raising; otherwise the raise would re-enter this handler
  // instead of ending the process.
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

}  // namespace

// A thread's stack overflow leaves the filter only the guaranteed reserve to run in; the
// note is composed with ordinary library calls, so every long-lived thread asks for 256 KiB.
void ensure_alternate_signal_stack() {
  // The flag is per thread, so each thread asks once.
  thread_local bool done = false;
  if (done) return;
  ULONG size = 256 * 1024;
  ::SetThreadStackGuarantee(&size);
  done = true;
}

void install_fatal_signal_handlers(void (*on_fatal)(const char*)) {
  // The callback is stored before the filter and handler go in, so a fault right after
  // installation already finds it.
  g_on_fatal = on_fatal;
  ensure_alternate_signal_stack();
  ::SetUnhandledExceptionFilter(unhandled_exception);
  std::signal(SIGABRT, abort_handler);
}

}  // namespace varnolt::platform
