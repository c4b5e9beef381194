// The entry point: installs the fatal-error hook, then picks the run mode.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/crash.h"
#include "commands/duplicates_cli.h"
#include "commands/scan_commands.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  varnolt::crash::install_fatal_error_hook();

  if (argc >= 2 && std::string_view(argv[1]) == "scan") return varnolt::commands::run_scan_cli(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "duplicates") {
    return varnolt::commands::run_duplicates_cli(argc, argv);
  }

  varnolt::app::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("Varnolt %.*s\n", static_cast<int>(varnolt::app::kVersion.size()), varnolt::app::kVersion.data());
      return 0;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long port = std::strtol(argv[++i], &end, 10);
      if (!end || *end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "varnolt: --port needs a number from 0 to 65535.\n");
        return 2;
      }
      options.port = static_cast<int>(port);
    } else {
      std::fprintf(stderr,
                   "usage: varnolt [--headless [--port N]] | --version\n"
                   "       varnolt scan PATH [--json] [--top N] [--max-entries N]\n"
                   "       varnolt duplicates PATH [--min-bytes N] [--json]\n");
      return 2;
    }
  }
  if (!options.headless && !varnolt::platform::has_display()) options.headless = true;
  return varnolt::app::run(options);
}
