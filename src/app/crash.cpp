/*
 * Writes a local crash note and shows the fatal notice on three paths: std::terminate through
 * on_terminate, fatal signals through on_fatal_signal, and failures callers report through
 * report_internal_failure. Notes are composed as plain text and written to crash-note.txt in
 * crash_note_folder, any write failure being ignored. g_notice_shown limits the notice to one per
 * process, and g_terminating keeps the abort raised by on_terminate from writing a second note
 * over the first. install_fatal_error_hook must run before the first two paths can fire.
 */
#include "app/crash.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>

#include "core/path_style.h"
#include "core/text.h"
#include "platform/platform.h"

namespace varnolt::crash {

namespace {

std::atomic<bool> g_notice_shown{false};
// Handler replaced by install_fatal_error_hook and chained by on_terminate; null when none was set
// before.
std::terminate_handler g_previous_terminate = nullptr;
// Set once std::terminate has written its note, so the abort that follows does not
// replace it with a plain "SIGABRT" note.
std::atomic<bool> g_terminating{false};

// Rethrows the in-flight exception to read its text: std::exception gives what(), thrown strings
// and C strings are copied, and any other payload or no active exception gives nullopt, which the
// note prints as a non-text payload.
std::optional<std::string> current_exception_text() {
  auto ex = std::current_exception();
  if (!ex) return std::nullopt;
  try {
    std::rethrow_exception(ex);
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return std::string(s);
  } catch (...) {
    return std::nullopt;
  }
}

void on_terminate() {
  g_terminating.store(true);
  auto text = current_exception_text();
  write_crash_note(compose_fatal_note(unix_seconds_now(), "std::terminate:0:0", text));
  show_fatal_notice();
  if (g_previous_terminate) g_previous_terminate();
  // Ends the process even if the previous handler returns.
  std::abort();
}

void on_fatal_signal(const char* signal_name) {
  // Only async-signal-tolerant work matters here; a best effort is all a crashing
  // process can give, and the default action follows at once.
  if (g_terminating.load()) return;
  write_crash_note(compose_fatal_note(unix_seconds_now(), "signal:0:0", std::string(signal_name)));
  // Only stderr gets the notice here; no dialog is opened from a signal handler.
  std::fprintf(stderr, "Varnolt: %s\n", fatal_notice_text().c_str());
}

}  // namespace

int64_t unix_seconds_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  // Clock readings before the epoch become 0.
  return s < 0 ? 0 : static_cast<int64_t>(s);
}

std::string compose_fatal_note(int64_t unix_seconds, const std::string& location,
                               const std::optional<std::string>& message) {
  std::string note;
  note.reserve(512);
  note += "Varnolt encountered an unexpected internal error.\n";
  note += "Unix time: " + std::to_string(unix_seconds < 0 ? 0 : unix_seconds) + "\n";
  note += "Location: " + location + "\n";
  // A nullopt message still prints a Message line, so the note keeps its five lines.
  note += message ? "Message: " + *message + "\n" : std::string("Message: non-text panic payload\n");
  note += "This note stays on this computer. Varnolt does not upload crash reports.\n";
  return note;
}

std::string compose_start_failure_note(int64_t unix_seconds, const std::string& error) {
  std::string note;
  note += "Varnolt could not start.\n";
  note += "Unix time: " + std::to_string(unix_seconds < 0 ? 0 : unix_seconds) + "\n";
  note += "Error: " + error + "\n";
  note += "This note stays on this computer. Varnolt does not upload crash reports.\n";
  return note;
}

std::optional<std::string> crash_note_folder() {
  // The user state root is tried first, then the current directory, each joined with "Varnolt".
  if (auto state = platform::user_state_root()) return join_path(*state, "Varnolt");
  if (auto cwd = platform::current_dir()) return join_path(*cwd, "Varnolt");
  return std::nullopt;
}

void write_crash_note(const std::string& text) {
  auto folder = crash_note_folder();
  if (!folder) return;
  // A folder that cannot be made, or a write that fails, leaves no note and raises nothing.
  if (!platform::make_dirs(*folder).ok()) return;
  (void)platform::write_file(join_path(*folder, "crash-note.txt"), text);
}

std::string fatal_notice_text() {
  // Windows users know the folder by its Explorer name; elsewhere the note's real folder.
  const std::string where = kNativePathStyle == PathStyle::kWindows
                                ? std::string("Local AppData\\Varnolt")
                                : crash_note_folder().value_or("the Varnolt state folder");
  return "Varnolt encountered an unexpected internal error and must close. A local crash note was "
         "saved under " + where + ". No data was uploaded.";
}

void show_fatal_notice() {
  // exchange returns the old value, so only the first caller across all threads opens the box;
  // later calls return at once.
  if (g_notice_shown.exchange(true)) return;
  platform::show_error_box(kNoticeTitle, fatal_notice_text());
}

void report_internal_failure(const std::string& location, const std::string& message) {
  std::optional<std::string> text;
  // An empty message becomes nullopt, so the note and stderr both call it a non-text payload.
  if (!message.empty()) text = message;
  write_crash_note(compose_fatal_note(unix_seconds_now(), location, text));
  show_fatal_notice();
  std::fprintf(stderr, "Varnolt: internal failure in %s: %s\n", location.c_str(),
               message.empty() ? "non-text panic payload" : message.c_str());
}

void install_fatal_error_hook() {
  // set_terminate returns the prior handler, kept so on_terminate can chain to it.
  g_previous_terminate = std::set_terminate(on_terminate);
  platform::install_fatal_signal_handlers(on_fatal_signal);
}

}  // namespace varnolt::crash
