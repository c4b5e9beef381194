// The table the window module (libvarnolt_gui.so, built from posix/gtk/) hands to the
// platform layer. The module holds every GTK and WebKitGTK call and is loaded only when a
// window, a native dialog or the clipboard is needed, so the command lines and headless
// servers start without loading the ~170 GUI libraries (about 0.3 s and 50 MB).
// Only the platform layer includes this header.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "platform/gui.h"

namespace varnolt::platform {

struct GuiModule {
  // Initialises the toolkit on the calling thread; false when no display answers.
  bool (*open_display)();
  Status (*run_window)(const WindowOptions& options);
  bool (*window_running)();
  bool (*run_on_window_thread)(const std::function<void()>& fn);
  // Must be called with a window running.
  Result<std::optional<std::string>> (*pick_folder)(const std::string& title);
  void (*show_error_box)(const std::string& title, const std::string& text);
  // On the GTK thread of an opened display: owns the two clipboard targets.
  Status (*set_clipboard)(const std::string& uri_list, const std::string& gnome_copied_files,
                          const std::string& first_path);
};

inline constexpr const char* kGuiModuleFile = "libvarnolt_gui.so";
inline constexpr const char* kGuiModuleSymbol = "varnolt_gui_module";

// The loaded module, or nullptr with the loader's reason in `error`. Loads once.
const GuiModule* gui_module(std::string* error = nullptr);
// The module only when something already loaded it (never loads).
const GuiModule* loaded_gui_module();

}  // namespace varnolt::platform
