// Linux desktop integration (desktop.h) through GIO: GDBus for the file manager, GAppInfo
// for default handlers, g_spawn_async with an argument vector for the terminal, and the
// GTK clipboard on the window's thread (the GTK half lives in the window module).
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/gui.h"
#include "platform/platform.h"

namespace varnolt::platform {

namespace {

// The wait for each FileManager1 call, in milliseconds; a file manager that never answers blocks
// the calling thread this long.
constexpr int kDbusTimeoutMs = 5000;

// Returns the GError's message and frees the error. A null error gives a fixed text, so callers
// can pass err without checking it first.
std::string take_message(GError* err) {
  std::string m = err ? err->message : "unknown failure";
  if (err) g_error_free(err);
  return m;
}

// Returns an empty string when GLib cannot build a file URI, for example for a path that is not
// absolute.
std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// Example: "/home/a/x" gives "/home/a"; "/x" or a text with no slash gives "/".
std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// Calls one FileManager1 method taking (as uris, s startup-id).
bool call_file_manager(const char* method, const std::string& path, std::string* message) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    *message = take_message(err);
    return false;
  }
  std::string uri = file_uri(path);
  const gchar* uris[] = {uri.c_str(), nullptr};
  // The "(^as s)" format packs the null-terminated uris array as the string array, followed by an
  // empty startup id.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      method, g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &err);
  // The bus reference is released whether or not the call succeeded.
  g_object_unref(bus);
  if (!reply) {
    *message = take_message(err);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

bool launch_default(const std::string& path, std::string* message) {
  std::string uri = file_uri(path);
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
    *message = take_message(err);
    return false;
  }
  return true;
}

}  // namespace

// When no file manager answers on D-Bus, falls back to opening the parent folder with its default
// handler. The fallback overwrites message, so the error carries only the fallback's reason.
Status reveal_item(const std::string& path) {
  std::string message;
  if (call_file_manager("ShowItems", path, &message)) return {};
  if (launch_default(parent_of(path), &message)) return {};
  return Error::io(path, "Could not start the file manager: " + message);
}

Status show_item_properties(const std::string& path) {
  std::string message;
  if (call_file_manager("ShowItemProperties", path, &message)) return {};
  return Error::io(path, "No file manager could show the properties: " + message);
}

Status open_with_default_handler(const std::string& path) {
  std::string message;
  if (launch_default(path, &message)) return {};
  return Error::io(path, "No application could open it: " + message);
}

// A non-empty $TERMINAL is split into an argument vector; otherwise x-terminal-emulator is started
// with no arguments. In both cases the program is searched on PATH and starts with `folder` as its
// working directory.
Status open_terminal(const std::string& folder) {
  gchar** argv = nullptr;
  GError* err = nullptr;
  auto terminal = env("TERMINAL");
  if (terminal && !terminal->empty()) {
    // Word splitting with shell quoting rules, but nothing is ever run by a shell.
    if (!g_shell_parse_argv(terminal->c_str(), nullptr, &argv, &err)) {
      return Error::io(folder, "The terminal could not be started: " + take_message(err));
    }
  } else {
    argv = g_new0(gchar*, 2);
    argv[0] = g_strdup("x-terminal-emulator");
  }
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself: no zombie, no wait.
  gboolean ok = g_spawn_async(folder.c_str(), argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err);
  g_strfreev(argv);
  if (!ok) return Error::io(folder, "The terminal could not be started: " + take_message(err));
  return {};
}

ClipboardPayload clipboard_payload(const std::vector<std::string>& paths, bool cut) {
  ClipboardPayload p;
  p.gnome_copied_files = cut ? "cut" : "copy";
  for (const auto& path : paths) {
    std::string uri = file_uri(path);
    p.uri_list += uri + "\r\n";
    p.gnome_copied_files += "\n" + uri;
  }
  return p;
}

Status set_clipboard_files(const std::vector<std::string>& paths, bool cut) {
  Status status;
  // The lambda writes status by reference; when run_on_window_thread refuses, the clipboard is
  // reported as unavailable instead.
  if (!run_on_window_thread([&] { status = set_clipboard_files_on_gtk_thread(paths, cut); })) {
    return Error::not_permitted("The clipboard is only available in the desktop window.");
  }
  return status;
}

}  // namespace varnolt::platform
