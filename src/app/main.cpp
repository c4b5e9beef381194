// The entry point: installs the fatal-error hook, then picks the run mode.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/crash.h"
#include "commands/cli_options.h"
#include "commands/diff_cli.h"
#include "commands/duplicates_cli.h"
#include "commands/scan_commands.h"
#include "platform/platform.h"

// The hook is installed before any parsing so failures in the subcommands also leave a note.
int main(int argc, char** argv) {
  varnolt::crash::install_fatal_error_hook();

  // Subcommands are matched only on argv[1] and receive the whole argc/argv; anything else is
  // parsed below as window or headless options.
  if (argc >= 2 && std::string_view(argv[1]) == "scan") return varnolt::commands::run_scan_cli(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "diff") return varnolt::commands::run_diff_cli(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "duplicates") {
    return varnolt::commands::run_duplicates_cli(argc, argv);
  }

  varnolt::app::RunOptions options;
  // The port is read into a uint64_t, handed 65535 as the bound argument, and narrowed to int for
  // RunOptions.
  uint64_t port = 0;
  CLI::App cli("Varnolt, a local disk-space analyzer and cleaner. Without options it opens its window "
               "(or serves on loopback when no display can be opened).",
               "varnolt");
  cli.add_flag("--headless", options.headless,
               "No window: serve the page on 127.0.0.1 and print its address until SIGINT/SIGTERM");
  varnolt::commands::add_whole_number(cli, "--port", port, "The loopback port (default 0: any free port)", 65535);
  cli.set_version_flag("--version", "Varnolt " + std::string(varnolt::app::kVersion), "Print the version");
  cli.footer(
      "Commands:\n"
      "  varnolt scan PATH [--json] [--top N] [--max-entries N] [--save] [--export FILE]\n"
      "  varnolt scan --from FILE [--json] [--top N] [--export FILE]\n"
      "  varnolt diff A B [--top N] [--json]\n"
      "  varnolt duplicates PATH [--min-bytes N] [--json]\n"
      "Run `varnolt scan --help`, `varnolt diff --help` or `varnolt duplicates --help` for their options.");
  // A value from parse_command_line is returned as the exit status without starting the program;
  // nullopt goes on.
  if (auto exit = varnolt::commands::parse_command_line(cli, argc, argv)) return *exit;
  options.port = static_cast<int>(port);
  // No display makes the run headless before run(); run still falls back itself if opening the
  // display fails later.
  if (!options.headless && !varnolt::platform::has_display()) options.headless = true;
  return varnolt::app::run(options);
}
