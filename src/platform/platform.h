// The platform interface: the only place that makes system calls. Everything above it
// speaks paths as UTF-8 (or raw bytes on POSIX) and gets Error values back; the OS error
// numbers are mapped to error kinds in one function (error_from_errno).
// Threading: every function here is safe to call from any thread unless it says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace varnolt::platform {

// --- process environment -------------------------------------------------------------
std::optional<std::string> env(const char* name);
std::optional<std::string> current_dir();
// $HOME when set and not empty, else the account's home folder from the password
// database; nullopt when neither names one.
std::optional<std::string> home_dir();
// The machine architecture as `uname -m` reports it ("x86_64", "aarch64").
std::string machine_arch();
// `n` bytes from the kernel's random source.
Result<std::string> random_bytes(size_t n);
// True when a graphical display can be opened: DISPLAY or WAYLAND_DISPLAY set on POSIX; on
// Windows, a visible (interactive) window station, which services do not have.
bool has_display();

// The user's folder for roaming application data: %APPDATA% (the RoamingAppData known
// folder) on Windows; $XDG_DATA_HOME when absolute, else ~/.local/share, on POSIX.
std::optional<std::string> user_data_root();
// The user's folder for local state such as crash notes: %LOCALAPPDATA% on Windows
// (nullopt when unset); $XDG_STATE_HOME when absolute, else ~/.local/state, on POSIX.
std::optional<std::string> user_state_root();
// "windows" or "linux".
std::string platform_name();

// --- plain files ---------------------------------------------------------------------
// Creates a folder and its missing parents (mode 0700 for new ones).
Status make_dirs(const std::string& path);
// Creates or truncates `path` and writes `text` whole.
Status write_file(const std::string& path, std::string_view text);
Result<std::string> read_file(const std::string& path);
bool path_exists(const std::string& path);

// Maps an errno from an operation on `path` to the error kinds: ENOENT/ENOTDIR → not found
// ({m} = path), EACCES/EPERM → access denied ({m} = path), ENAMETOOLONG → path too long,
// ELOOP → link loop, else input-output with the system's message.
Error error_from_errno(int err, const std::string& path);

// --- the one fatal-error notice --------------------------------------------------------
// Shows a modal error box (GTK) when a display exists; always writes one line to stderr.
void show_error_box(const std::string& title, const std::string& text);
// Headless runs turn the dialog half off (the stderr line stays).
void enable_notice_dialogs(bool enabled);

// Installs handlers for fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) that call
// `on_fatal(signal name)` once and then re-raise with the default action. The handlers run
// on an alternate signal stack; the calling thread gets one here.
void install_fatal_signal_handlers(void (*on_fatal)(const char* signal_name));
// Gives the calling thread its own alternate signal stack, kept until the thread ends, so
// the fatal-signal handler still runs (and writes its note) when the thread's own stack
// has overflowed. Every long-lived thread calls it first. Idempotent.
void ensure_alternate_signal_stack();

}  // namespace varnolt::platform
