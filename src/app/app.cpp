/*
 * Starts the program: a bridge token is built on a thread with its own large stack, then the
 * window or the headless fallback is chosen, and the data folder, event hub, two task pools,
 * command table, dispatcher and HTTP server are wired around one AppState. The server runs on its
 * own thread while the main thread either shows the window or waits for a termination signal.
 * Afterwards jobs, events and server are stopped in that order, and the server thread is joined
 * before the exit status is returned. Start failures write a note and return early.
 */
#include "app/app.h"

#include <cstdio>
#include <thread>

#include "app/assets.h"
#include "app/crash.h"
#include "bridge/dispatcher.h"
#include "bridge/event_hub.h"
#include "bridge/http_server.h"
#include "bridge/json_writer.h"
#include "commands/app_state.h"
#include "commands/commands.h"
#include "commands/scan_snapshots.h"
#include "core/text.h"
#include "platform/gui.h"
#include "platform/platform.h"
#include "platform/sockets.h"
#include "store/database.h"
#include "store/settings.h"

namespace varnolt::app {

namespace {

constexpr size_t kConfigThreadStack = 8u * 1024u * 1024u;
constexpr size_t kWorkerThreads = 8;

// Out-parameter of build_shell_config; status stays ok unless the random source fails, and run
// reads both fields only after run_on_thread_with_stack has returned.
struct ShellConfig {
  std::string token;
  Status status;
};

// Lowercase hex, two digits per byte with the high nibble first: byte 0xA7 gives 'a' then '7', so
// the 32 random bytes yield a 64-character token.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Builds the shell configuration: the bridge token (fixed by VARNOLT_TOKEN for tests,
// otherwise 32 random bytes from the kernel).
void build_shell_config(void* p) {
  // The void pointer matches the thread-entry signature; it always points at run's ShellConfig.
  auto* config = static_cast<ShellConfig*>(p);
  // A set but empty VARNOLT_TOKEN falls through to the random token.
  if (auto fixed = platform::env("VARNOLT_TOKEN"); fixed && !fixed->empty()) {
    config->token = *fixed;
    return;
  }
  auto bytes = platform::random_bytes(32);
  if (!bytes.ok()) {
    config->status = bytes.error();
    return;
  }
  config->token = hex(*bytes);
}

void register_shell_commands(bridge::CommandTable& table) {
  // The handler answers with the chosen path as a JSON string, or the literal null when
  // pick_folder gave no path.
  table.add("pick_folder", bridge::Mode::kInline, [](const bridge::Args&) -> Result<std::string> {
    VARNOLT_ASSIGN(auto picked, platform::pick_folder("Select a folder to scan"));
    return picked ? bridge::JsonWriter::quoted(*picked) : std::string("null");
  });
}

}  // namespace

std::optional<std::string> data_folder() { return commands::default_data_folder(); }

int run(const RunOptions& options) {
  ShellConfig config;
  // A thread that cannot be started and a token that cannot be built both end with an
  // internal-failure note and exit status 101.
  if (auto started = platform::run_on_thread_with_stack(kConfigThreadStack, build_shell_config, &config);
      !started.ok()) {
    crash::report_internal_failure("src/app/app.cpp:0:0", started.error().message);
    std::fprintf(stderr, "Varnolt: the window configuration could not be built.\n");
    return 101;
  }
  if (!config.status.ok()) {
    crash::report_internal_failure("src/app/app.cpp:0:0", display_text(config.status.error()));
    std::fprintf(stderr, "Varnolt: the window configuration could not be built.\n");
    return 101;
  }
  // The display is opened here, before any thread starts, so that a stale DISPLAY (a
  // forwarding that is gone) or a missing window module still leaves a usable program:
  // the failure is noted and the page is served on loopback like --headless.
  bool headless = options.headless;
  if (!headless) {
    if (auto opened = platform::open_display(); !opened.ok()) {
      const std::string& error = opened.error().message;
      crash::write_crash_note(crash::compose_start_failure_note(crash::unix_seconds_now(), error));
      std::fprintf(stderr, "Varnolt: the window could not be opened (%s); serving on loopback instead.\n",
                   error.c_str());
      headless = true;
    }
  }
  // The mask must be set before the pools and the server thread are created, because a thread only
  // inherits the signal mask it had at creation.
  if (headless) {
    platform::enable_notice_dialogs(false);
    platform::block_termination_signals();  // every thread below inherits the mask
  }

  AppState state;
  auto data_dir = data_folder();
  // Without a data folder the start-failure note is written and the notice shown, and the process
  // still exits with status 0.
  if (!data_dir) {
    crash::write_crash_note(crash::compose_start_failure_note(
        crash::unix_seconds_now(), "The application data folder could not be resolved."));
    crash::show_fatal_notice();
    return 0;
  }
  commands::open_data_folder(state, *data_dir);

  // Both pools report a throwing task through the crash module; the appended ":0:0" gives the
  // location the same file:line:col shape as the other reports.
  bridge::TaskPool::FailureHook on_failure = [](const std::string& where, const std::string& message) {
    crash::report_internal_failure(where + ":0:0", message);
  };
  bridge::EventHub events;
  // A one-thread executor and eight workers are both handed to the dispatcher; only the worker
  // pool is published in state for commands.
  bridge::TaskPool executor(1, on_failure);
  bridge::TaskPool workers(kWorkerThreads, on_failure);
  // state holds raw pointers to these stack objects, so commands::shutdown must run before they go
  // out of scope at return.
  state.events = &events;
  state.pool = &workers;

  bridge::CommandTable table;
  commands::register_all(table, state);
  register_shell_commands(table);
  bridge::Dispatcher dispatcher(table, executor, workers);
  // Each held bridge connection is a descriptor; the usual soft limit of 1024 would refuse
  // connections long before the bridge's own bound answers them.
  platform::raise_descriptor_limit(65536);
  bridge::HttpServer server(dispatcher, events, find_asset, config.token, &state.downloads);
  // options.port 0 lets the system pick; the bound port is returned and used in the URL below.
  auto port = server.bind(options.port);
  if (!port.ok()) {
    std::string error = display_text(port.error());
    crash::write_crash_note(crash::compose_start_failure_note(crash::unix_seconds_now(), error));
    crash::show_fatal_notice();
    return 0;
  }
  std::string origin = "http://127.0.0.1:" + std::to_string(*port);
  // The token travels in the URL fragment, which browsers do not send in requests; the window also
  // gets the bare origin.
  std::string url = origin + "/#token=" + config.token;
  // server is captured by reference; it outlives the thread because the join below happens before
  // run returns.
  std::thread server_thread([&server] {
    platform::ensure_alternate_signal_stack();
    server.run();
  });

  int status = 0;
  if (headless) {
    std::printf("Varnolt is listening on %s\n", url.c_str());
    // Flushed at once so the address appears even when stdout is a pipe.
    std::fflush(stdout);
    platform::wait_for_termination_signal();
  } else {
    platform::WindowOptions window{kProductName, url, origin};
    if (auto shown = platform::run_window(window); !shown.ok()) {
      std::fprintf(stderr, "Varnolt: %s\n", display_text(shown.error()).c_str());
      status = 1;
    }
  }

  // Order matters: jobs are cancelled, the event hub closed and the server stopped before the
  // join, so run returns only after server.run has come back.
  commands::shutdown(state);  // cancels running jobs
  events.close();
  server.stop();
  server_thread.join();
  return status;
}

}  // namespace varnolt::app
