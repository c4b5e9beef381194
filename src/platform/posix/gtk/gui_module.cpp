// The window module: GTK + WebKitGTK window, the folder chooser, the modal notice's GUI
// half and the clipboard. Built as libvarnolt_gui.so and loaded on demand (gui_module.h).
// Everything GTK runs on the main thread inside run_window(); other threads reach it with
// g_main_context_invoke and wait for the answer. Calls nothing of the core's libraries.
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/gui_module.h"

namespace varnolt::platform::gtk_window {

namespace {

// True when either variable is non-empty; whether a connection succeeds is left to gtk_init_check.
bool display_named() {
  const char* d = g_getenv("DISPLAY");
  const char* w = g_getenv("WAYLAND_DISPLAY");
  return (d && *d) || (w && *w);
}

// Atomic because any thread may ask whether the window runs; g_window is touched only from the GTK
// thread.
std::atomic<bool> g_window_running{false};
GtkWidget* g_window = nullptr;  // GTK thread only

// Runs `fn` on the GTK thread and waits for it to finish.
void run_on_gtk_thread(std::function<void()> fn) {
  // Call lives on the caller's stack, which stays in place because the caller does not return
  // until done is set.
  struct Call {
    std::function<void()> fn;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  } call{std::move(fn), {}, {}, false};
  // With a null context the default main context is used; if the calling thread already owns it,
  // GLib runs the function at once in place.
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        c->fn();
        {
          std::lock_guard lock(c->mu);
          // done is set under the mutex, so the waiter cannot check it, miss the notify and then
          // sleep forever.
          c->done = true;
        }
        c->cv.notify_all();
        return G_SOURCE_REMOVE;
      },
      &call);
  std::unique_lock lock(call.mu);
  call.cv.wait(lock, [&] { return call.done; });
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer origin_ptr) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const auto* origin = static_cast<const std::string*>(origin_ptr);
  std::string u = uri ? uri : "";
  if (u.rfind(*origin + "/", 0) == 0 || u == *origin) return FALSE;  // our own page
  // Returning TRUE after ignoring tells WebKit the decision was taken here.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Keeps only the base name of the suggestion, so a download lands directly in the Downloads folder
// (or home when there is none) and never overwrites a file there.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = dir ? dir : g_get_home_dir();
  gchar* base = g_path_get_basename(suggested && *suggested ? suggested : "varnolt-export.csv");
  gchar* path = g_build_filename(folder.c_str(), base, nullptr);
  gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  if (uri) webkit_download_set_destination(download, uri);
  g_free(uri);
  g_free(path);
  g_free(base);
  return TRUE;
}

// A handler is attached to each download as it starts, since the destination can only be chosen
// per download.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

// Ending the main loop makes gtk_main() in run_window return, so the window closes in order on
// SIGINT or SIGTERM.
gboolean on_termination_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

namespace {

bool window_running() { return g_window_running.load(); }

// Returns false without waiting when no window runs; otherwise blocks until fn has run on the GTK
// thread.
bool run_on_window_thread(const std::function<void()>& fn) {
  if (!window_running()) return false;
  run_on_gtk_thread(fn);
  return true;
}

bool open_display() { return gtk_init_check(nullptr, nullptr); }

// Blocks in gtk_main until the window is destroyed or a termination signal arrives; the running
// flag is set only once the window is shown and cleared once the loop has ended.
Status run_window(const WindowOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error::io("display", "The graphical display could not be opened.");
  }
  std::string origin = options.allowed_origin;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  GdkGeometry geometry{};
  geometry.min_width = options.min_width;
  geometry.min_height = options.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);

  WebKitWebContext* context = webkit_web_context_get_default();
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  GtkWidget* view = webkit_web_view_new();
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The handler keeps a pointer to this local, which stays valid because gtk_main runs inside this
  // frame.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &origin);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGINT, on_termination_signal, nullptr);
  g_unix_signal_add(SIGTERM, on_termination_signal, nullptr);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url.c_str());
  gtk_widget_show_all(window);
  g_window = window;
  g_window_running = true;
  gtk_main();
  g_window_running = false;
  g_window = nullptr;
  return {};
}

Result<std::optional<std::string>> pick_folder(const std::string& title) {
  std::optional<std::string> picked;
  run_on_gtk_thread([&] {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), g_window ? GTK_WINDOW(g_window) : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    // gtk_dialog_run spins a nested loop, so the GTK thread keeps handling events while the
    // calling thread waits.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      if (name) picked = std::string(name);
      g_free(name);
    }
    gtk_widget_destroy(dialog);
  });
  // nullopt when the dialog is cancelled or returns no file name.
  return picked;
}

void show_gui_error_box(const std::string& title, const std::string& text) {
  auto show = [&] {
    GtkWidget* dialog = gtk_message_dialog_new(g_window ? GTK_WINDOW(g_window) : nullptr, GTK_DIALOG_MODAL,
                                               GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  };
  if (window_running()) {
    // On the GTK thread itself the dialog runs directly instead of going through a queued call.
    if (g_main_context_is_owner(g_main_context_default())) {
      show();
    } else {
      run_on_gtk_thread(show);
    }
    return;
  }
  // No window yet (a failed start on the main thread): a standalone dialog when a display exists.
  if (display_named() && gtk_init_check(nullptr, nullptr)) {
    show();
    while (gtk_events_pending()) gtk_main_iteration();
  }
}

// Both encodings are kept together so either target can be answered long after set_clipboard has
// returned.
struct ClipboardPayload {
  std::string uri_list;
  std::string gnome_copied_files;
};

// GTK hands this info value back to clipboard_get to pick the string to send.
enum ClipboardTarget : guint { kUriList = 1, kGnomeCopied = 2 };

void clipboard_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  const auto* p = static_cast<const ClipboardPayload*>(owner);
  // Every info value other than kUriList gets the GNOME list.
  const std::string& text = info == kUriList ? p->uri_list : p->gnome_copied_files;
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
}

// GTK calls this once the clipboard content is replaced or cleared, ending the payload's lifetime.
void clipboard_clear(GtkClipboard*, gpointer owner) { delete static_cast<ClipboardPayload*>(owner); }

Status set_clipboard(const std::string& uri_list, const std::string& gnome_copied_files,
                     const std::string& first_path) {
  GtkTargetEntry targets[] = {
      {const_cast<gchar*>("x-special/gnome-copied-files"), 0, kGnomeCopied},
      {const_cast<gchar*>("text/uri-list"), 0, kUriList},
  };
  auto payload = std::make_unique<ClipboardPayload>(ClipboardPayload{uri_list, gnome_copied_files});
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // On failure the payload is still held by the unique_ptr and freed on return.
  if (!gtk_clipboard_set_with_data(clipboard, targets, G_N_ELEMENTS(targets), clipboard_get, clipboard_clear,
                                   payload.get())) {
    return Error::io(first_path, "The clipboard refused the file list.");
  }
  static_cast<void>(payload.release());  // owned by the clipboard now; clipboard_clear frees it
  return {};
}

}  // namespace

}  // namespace varnolt::platform::gtk_window

// Exported with C linkage and default visibility so it can be looked up by name in the loaded
// library; the table is built once and the pointer stays valid while the library is loaded.
extern "C" __attribute__((visibility("default"))) const varnolt::platform::GuiModule* varnolt_gui_module() {
  namespace w = varnolt::platform::gtk_window;
  static const varnolt::platform::GuiModule kModule{
      w::open_display, w::run_window, w::window_running, w::run_on_window_thread,
      w::pick_folder, w::show_gui_error_box, w::set_clipboard,
  };
  return &kModule;
}
