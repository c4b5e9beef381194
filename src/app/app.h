// Start-up and the run modes of the one executable: the desktop window, --headless, and
// the command-line tools. The entry point only parses the command line and calls run().
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/about.h"

namespace varnolt::app {

inline constexpr const char* kProductName = "Varnolt";
// The identity lives with the store's app-version answer; one definition for both.
inline constexpr std::string_view kAppIdentifier = store::kAppIdentifier;
inline constexpr std::string_view kVersion = store::kAppVersion;

struct RunOptions {
  // No window. Without it the window is tried; when the window module or the display cannot
  // be opened, the start-failure note is written and the program serves headless instead.
  bool headless = false;
  int port = 0;  // 0 = any free port
};

// The data folder: the user's roaming data folder joined with the identifier, i.e.
// %APPDATA%\com.quorvale.app on Windows and $XDG_DATA_HOME/com.quorvale.app (else
// ~/.local/share/com.quorvale.app) on Linux; nullopt when no such folder can be named.
std::optional<std::string> data_folder();

// Runs the program until the window closes (or SIGINT/SIGTERM when headless).
// Returns the process exit status.
int run(const RunOptions& options);

}  // namespace varnolt::app
