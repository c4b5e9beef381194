// GTK + WebKitGTK window, the folder chooser, the modal notice's GUI half, and the
// termination signals. Everything GTK runs on the main thread inside run_window();
// other threads reach it with g_main_context_invoke and wait for the answer.
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/gui.h"
#include "platform/platform.h"

namespace varnolt::platform {

namespace {

// Read from any thread, so atomic; the window pointer is only used on the GTK thread.
std::atomic<bool> g_window_running{false};
GtkWidget* g_window = nullptr;  // GTK thread only

// Runs `fn` on the GTK thread and waits for it to finish.
void run_on_gtk_thread(std::function<void()> fn) {
  struct Call {
    std::function<void()> fn;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  } call{std::move(fn), {}, {}, false};
  // Queued on the default context; if the caller already owns that context the function runs
  // inline before the wait below.
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        c->fn();
        {
          std::lock_guard lock(c->mu);
          // Changing done while holding the lock keeps the waiter from missing the wake-up between
          // its check and its sleep.
          c->done = true;
        }
        c->cv.notify_all();
        return G_SOURCE_REMOVE;
      },
      &call);
  std::unique_lock lock(call.mu);
  call.cv.wait(lock, [&] { return call.done; });
}

// Returning FALSE leaves non-navigation requests and same-origin pages to WebKit; any other
// address is dropped, e.g. a link to an outside site does not load.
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
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // Falls back to the home folder when no Downloads folder is configured; the suggestion is cut to
  // its base name and overwriting stays off.
  std::string folder = dir ? dir : home_dir();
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

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

gboolean on_termination_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// Packs the function and its argument into the single pointer pthread_create passes; it lives on
// the creator's stack, which stays valid because the creator joins the thread.
struct ThreadStart {
  void (*fn)(void*);
  void* arg;
};

}  // namespace

bool window_running() { return g_window_running.load(); }

// Returns false at once without a window, so callers never wait on a loop that is not running.
bool run_on_window_thread(const std::function<void()>& fn) {
  if (!window_running()) return false;
  run_on_gtk_thread(fn);
  return true;
}

// The origin string is a local whose address the policy handler keeps, valid because gtk_main runs
// inside this call.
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
  // Without a running window there is no loop to run the dialog, so the call is refused with a
  // message instead.
  if (!window_running()) {
    return Error::not_permitted("No native folder picker is available; type the folder path instead.");
  }
  std::optional<std::string> picked;
  run_on_gtk_thread([&] {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), g_window ? GTK_WINDOW(g_window) : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      if (name) picked = std::string(name);
      g_free(name);
    }
    gtk_widget_destroy(dialog);
  });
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
  // With a window the dialog is parented to it and shown on the GTK thread, directly if this is
  // that thread.
  if (window_running()) {
    if (g_main_context_is_owner(g_main_context_default())) {
      show();
    } else {
      run_on_gtk_thread(show);
    }
    return;
  }
  // No window yet (a failed start on the main thread): a standalone dialog when a display exists.
  if (has_display() && gtk_init_check(nullptr, nullptr)) {
    show();
    while (gtk_events_pending()) gtk_main_iteration();
  }
}

// The mask applies to the calling thread and to threads it creates afterwards, so calling it early
// keeps SIGINT and SIGTERM pending for sigwait instead of ending the process.
void block_termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// sigwait takes only signals blocked in this thread, so block_termination_signals must have run
// first; it returns once SIGINT or SIGTERM arrives.
void wait_for_termination_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
}

// Runs fn to completion on a new thread with the requested stack size; the caller blocks until it
// ends.
Status run_on_thread_with_stack(size_t stack_bytes, void (*fn)(void*), void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  ThreadStart start{fn, arg};
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* s = static_cast<ThreadStart*>(p);
        s->fn(s->arg);
        return nullptr;
      },
      &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error::internal("unable to create thread with 8MiB stack");
  // Joining keeps `start` and `arg` alive for fn's whole run.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace varnolt::platform
