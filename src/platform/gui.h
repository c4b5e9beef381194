// The desktop window and native dialogs (GTK 3 + WebKitGTK 4.1 on Linux).
// Threading: run_window() must be called on the main thread and owns the GTK loop until
// the window closes; the dialog functions may be called from any thread and are carried
// to the GTK thread, blocking the caller until the user answers.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/error.h"

namespace varnolt::platform {

struct WindowOptions {
  std::string title;
  std::string url;        // the page the window shows (loopback only)
  std::string allowed_origin;  // navigation outside this origin is refused
  int width = 1280;
  int height = 820;
  int min_width = 960;
  int min_height = 640;
};

// Loads the window module and opens the display that DISPLAY or WAYLAND_DISPLAY names, on
// the main thread, before any other thread starts. Fails when the module cannot be loaded
// or no display answers (a stale forwarded DISPLAY), so the caller can serve instead.
Status open_display();

// Opens the window and runs the GTK loop until it is closed or SIGINT/SIGTERM arrives.
Status run_window(const WindowOptions& options);
bool window_running();
// Runs `fn` on the window's GTK thread and waits for it (the clipboard lives there).
// false, without running `fn`, when no window is running.
bool run_on_window_thread(const std::function<void()>& fn);

// The native folder chooser. nullopt when the user cancels; a not-permitted error
// "No native folder picker is available; type the folder path instead." without a window.
Result<std::optional<std::string>> pick_folder(const std::string& title);

// Blocks SIGINT and SIGTERM in the calling thread and every thread created after it.
void block_termination_signals();
// Waits (with the signals blocked) until SIGINT or SIGTERM arrives.
void wait_for_termination_signal();

// Runs `fn` on a new thread with a stack of `stack_bytes` and waits for it.
// Fails when the thread cannot be created.
Status run_on_thread_with_stack(size_t stack_bytes, void (*fn)(void*), void* arg);

}  // namespace varnolt::platform
