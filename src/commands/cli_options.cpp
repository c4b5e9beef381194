/*
 * Implements the shared command-line rules on top of CLI11. Parsing turns CLI11's help, version
 * and parse-error exceptions into an exit status. The whole-number option checks its text with
 * parse_whole instead of CLI11's own conversion. prepare_root_argument turns the parsed PATH into
 * a normalised, checked scan root, so callers parse first and prepare the root after.
 */
#include "commands/cli_options.h"

#include <cstdio>
#include <iostream>

#include "core/path_args.h"
#include "core/text.h"
#include "platform/platform.h"
#include "scanner/scan_job.h"

namespace varnolt::commands {

namespace {

// Adds one decimal digit at a time and refuses any step that would pass max. With max 1000, "1000"
// passes because 100 is not above 1000/10 = 100, but "1001" fails because 100 is above 999/10 =
// 99. Leading zeros are accepted, and out is written only on success.
bool parse_whole(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  out = v;
  return true;
}

}  // namespace

std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s\n%s", app.get_name().c_str(), e.what(), app.help().c_str());
    return kUsageExit;
  }
}

CLI::Option* add_path_argument(CLI::App& app, std::string& path, const std::string& help) {
  return app.add_option("PATH", path, help)
      ->required()
      ->check(CLI::Validator([](const std::string& text) { return text.empty() ? "an empty path names no folder." : ""; },
                             "", "not empty"));
}

CLI::Option* add_whole_number(CLI::App& app, const std::string& name, uint64_t& target, const std::string& help,
                              uint64_t max) {
  std::string error = max == std::numeric_limits<uint64_t>::max()
                          ? name + " needs a whole number."
                          : name + " needs a number from 0 to " + std::to_string(max) + ".";
  return app
      .add_option_function<std::string>(
          name,
          [&target, max, error](const std::string& text) {
            // target is captured by reference, so it must outlive parsing. The error message is
            // built once, when the option is added, not on each failure.
            if (!parse_whole(text, max, target)) throw CLI::ValidationError(error);
          },
          help)
      ->type_name("N");
}

std::optional<int> prepare_root_argument(std::string& path, std::string_view command) {
  // Only a plain relative name is taken from the current folder. A text that names a root or a
  // drive without being absolute ("\\foo", "C:foo", "\\?\C:\x", "\\.\pipe") would name
  // something else once joined, so it is refused with the absolute-path sentence.
  const bool names_a_root =
      !path.empty() && (path[0] == '/' || (kNativePathStyle == PathStyle::kWindows &&
                                           (path[0] == '\\' || (path.size() > 1 && path[1] == ':'))));
  // The root test runs before any joining, because joining such a text onto the current folder
  // would silently name a different place.
  if (names_a_root && !paths::is_absolute(path)) {
    std::cerr << "varnolt " << command << ": " << display_text(paths::check_absolute(path).error()) << "\n";
    return 1;
  }
  if (!paths::is_absolute(path)) {
    auto cwd = platform::current_dir();
    if (!cwd) {
      std::cerr << "varnolt " << command << ": the current folder cannot be read.\n";
      return 2;
    }
    path = join_path(*cwd, path);
  }
  path = paths::normalize(path);
  if (Status st = scanner::check_scan_root(path); !st.ok()) {
    std::cerr << "varnolt " << command << ": " << display_text(st.error()) << "\n";
    return 1;
  }
  return std::nullopt;
}

}  // namespace varnolt::commands
