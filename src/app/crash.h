// The fatal-error hook, the crash note and the one fatal notice per process.
// Nothing here ever throws or reports a failure: a note that cannot be written is skipped,
// the notice is still shown (stderr always; a dialog when a window/display exists).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnolt::crash {

inline constexpr const char* kNoticeTitle = "Varnolt";

// Installs std::terminate and fatal-signal handlers that write the note, show the notice
// and then run the previous (default) handler. Call first thing in main().
void install_fatal_error_hook();

// Records a fatal internal error that did not end the process (a worker task that threw):
// note + notice, then the standard-error report. `message` empty = non-text payload.
void report_internal_failure(const std::string& location, const std::string& message);

// The five-line note of a fatal internal error; `message` nullopt = non-text payload.
std::string compose_fatal_note(int64_t unix_seconds, const std::string& location,
                               const std::optional<std::string>& message);
// The four-line note of a failed start.
std::string compose_start_failure_note(int64_t unix_seconds, const std::string& error);

// The folder the note goes to: the user's local state folder joined with "Varnolt"
// (%LOCALAPPDATA%\Varnolt on Windows; $XDG_STATE_HOME/Varnolt, else
// ~/.local/state/Varnolt, on Linux), else <cwd>/Varnolt; nullopt when none can be named.
std::optional<std::string> crash_note_folder();
void write_crash_note(const std::string& text);
// Shows the notice at most once per process.
void show_fatal_notice();
std::string fatal_notice_text();

int64_t unix_seconds_now();

}  // namespace varnolt::crash
