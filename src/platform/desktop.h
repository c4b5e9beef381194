// Desktop integration: the file manager over D-Bus (org.freedesktop.FileManager1), the
// default handler of a file type, a terminal in a folder, and the clipboard's file list.
// Nothing here runs a shell: programs are started from an argument vector.
// Threading: every function may be called from any thread; the clipboard calls are carried
// to the window's GTK thread and wait for it.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace varnolt::platform {

// Asks the file manager to show `path` selected in its folder (FileManager1.ShowItems);
// when no file manager answers on the session bus, opens the parent folder with the
// default handler. Failure: input-output "Could not start the file manager: <message>".
Status reveal_item(const std::string& path);

// FileManager1.ShowItemProperties for `path`. Failure: input-output
// "No file manager could show the properties: <message>".
Status show_item_properties(const std::string& path);

// Opens `path` with the default application of its type (g_app_info_launch_default_for_uri).
// Failure: input-output "No application could open it: <message>".
Status open_with_default_handler(const std::string& path);

// Starts $TERMINAL (split into words without a shell) or x-terminal-emulator with `folder`
// as working directory and returns as soon as it started. Failure: input-output
// "The terminal could not be started: <message>".
Status open_terminal(const std::string& folder);

// The two clipboard payloads for a list of paths: "text/uri-list" (file URIs, CRLF after
// each) and "x-special/gnome-copied-files" ("cut" or "copy", then one URI per line).
struct ClipboardPayload {
  std::string uri_list;
  std::string gnome_copied_files;
};
ClipboardPayload clipboard_payload(const std::vector<std::string>& paths, bool cut);

// Puts the payloads on the GTK clipboard, owned by the window. Without a window: not
// permitted "The clipboard is only available in the desktop window."
Status set_clipboard_files(const std::vector<std::string>& paths, bool cut);
// The same on the calling thread, which must be the GTK thread of an opened display.
Status set_clipboard_files_on_gtk_thread(const std::vector<std::string>& paths, bool cut);

}  // namespace varnolt::platform
