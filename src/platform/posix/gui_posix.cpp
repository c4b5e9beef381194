// The GUI entry points of gui.h and the clipboard of desktop.h, forwarding to the window
// module loaded on demand from beside the executable; plus the termination signals and the
// big-stack thread, which need no GUI at all.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/desktop.h"
#include "platform/gui.h"
#include "platform/gui_module.h"
#include "platform/platform.h"

namespace varnolt::platform {

namespace {

// Loads the window module on first need from the executable's folder and publishes its function
// table through an atomic pointer, and the GUI and clipboard calls forward to that table.
// gui_module triggers the one-time load and reports the recorded load error. loaded_gui_module
// only reads the pointer, so window_running, run_on_window_thread and pick_folder never load
// anything; they answer false or refuse until some other call has loaded the module. The signal
// helpers block SIGINT and SIGTERM, then wait for one synchronously. run_on_thread_with_stack runs
// a function on a new thread of a chosen stack size and joins it.
std::once_flag g_load_once;
std::atomic<const GuiModule*> g_module{nullptr};
// Written only inside call_once, and call_once orders that write before any caller that returns
// from it reads it.
std::string g_load_error;

std::string executable_dir() {
  std::string buf(4096, '\0');
  // readlink writes no terminator, so its count sets the string length; "/opt/app/bin/tool" yields
  // "/opt/app/bin".
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  buf.resize(static_cast<size_t>(n));
  size_t slash = buf.rfind('/');
  return slash == std::string::npos ? "." : buf.substr(0, slash);
}

void load_module() {
  std::string path = executable_dir() + "/" + kGuiModuleFile;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    g_load_error = "The window component " + path + " could not be loaded: " + (why ? why : "unknown reason");
    return;
  }
  // The module stays loaded for the life of the process (GTK cannot be unloaded).
  using Entry = const GuiModule* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kGuiModuleSymbol));
  if (!entry) {
    g_load_error = "The window component " + path + " has no entry point.";
    return;
  }
  // The release store pairs with the acquire loads below, so a reader that sees the pointer also
  // sees the table entry() built.
  g_module.store(entry(), std::memory_order_release);
}

struct ThreadStart {
  void (*fn)(void*);
  void* arg;
};

}  // namespace

const GuiModule* gui_module(std::string* error) {
  std::call_once(g_load_once, load_module);
  const GuiModule* m = g_module.load(std::memory_order_acquire);
  if (!m && error) *error = g_load_error;
  return m;
}

const GuiModule* loaded_gui_module() {
  return g_module.load(std::memory_order_acquire);
}

Status open_display() {
  std::string error;
  const GuiModule* m = gui_module(&error);
  if (!m) return Error::io("display", error);
  if (!m->open_display()) return Error::io("display", "The graphical display could not be opened.");
  return {};
}

Status run_window(const WindowOptions& options) {
  std::string error;
  const GuiModule* m = gui_module(&error);
  if (!m) return Error::io("display", error);
  return m->run_window(options);
}

bool window_running() {
  const GuiModule* m = loaded_gui_module();
  return m && m->window_running();
}

bool run_on_window_thread(const std::function<void()>& fn) {
  const GuiModule* m = loaded_gui_module();
  return m && m->run_on_window_thread(fn);
}

Result<std::optional<std::string>> pick_folder(const std::string& title) {
  if (!window_running()) {
    return Error::not_permitted("No native folder picker is available; type the folder path instead.");
  }
  // window_running returned true only with a loaded module, so the pointer is not null here.
  return loaded_gui_module()->pick_folder(title);
}

void show_gui_error_box(const std::string& title, const std::string& text) {
  // A window shows the box itself; before any window, only with a display to show it on.
  if (!window_running() && !has_display()) return;
  if (const GuiModule* m = gui_module()) m->show_error_box(title, text);
}

Status set_clipboard_files_on_gtk_thread(const std::vector<std::string>& paths, bool cut) {
  std::string error;
  const GuiModule* m = gui_module(&error);
  if (!m) return Error::not_permitted(error);
  ClipboardPayload p = clipboard_payload(paths, cut);
  // The last argument is the first path, or empty when no paths are given.
  return m->set_clipboard(p.uri_list, p.gnome_copied_files, paths.empty() ? std::string() : paths.front());
}

void block_termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Threads created after this inherit the mask, so the signals stay pending for sigwait instead
  // of running their default action.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void wait_for_termination_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int sig = 0;
  // sigwait returns nonzero only on error, so the loop retries until a signal is actually taken.
  while (sigwait(&set, &sig) != 0) {
  }
}

Status run_on_thread_with_stack(size_t stack_bytes, void (*fn)(void*), void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  // start lives in this frame, which outlives the thread because the function joins before
  // returning.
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
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace varnolt::platform
