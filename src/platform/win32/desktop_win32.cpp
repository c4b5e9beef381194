// Windows desktop integration (desktop.h): File Explorer started as a process with
// "/select,", the shell's "open" and "properties" verbs, a terminal in a folder, and the
// clipboard's file list (CF_HDROP plus "Preferred DropEffect"). Programs are started from
// their full path in the Windows folder; no path is ever handed to a shell interpreter.
#include "platform/win32/native.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

#include "platform/desktop.h"
#include "platform/platform.h"

namespace varnolt::platform {

namespace {

std::wstring windows_folder() {
  wchar_t buf[MAX_PATH + 1] = {};
  const UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring(L"C:\\Windows");
}

std::wstring system_folder() {
  wchar_t buf[MAX_PATH + 1] = {};
  const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : windows_folder() + L"\\System32";
}

std::wstring plain(const std::string& path) {
  std::wstring w = win32::widen(path);
  for (wchar_t& c : w) c = c == L'/' ? L'\\' : c;
  return w;
}

// Starts `exe` with the command line `command` (its own name first) in `folder`; the child
// runs on its own and is never waited for. Returns 0 or the Win32 code.
int start_process(const std::wstring& exe, std::wstring command, const wchar_t* folder, DWORD flags) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, flags, nullptr, folder, &si, &pi)) {
    return static_cast<int>(::GetLastError());
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return 0;
}

// explorer.exe parses "/select,<path>" itself and splits on commas outside quotes, so the
// path is quoted; a Windows path cannot hold a quote, and one that does is refused.
Status explorer_select(const std::string& path) {
  if (path.find('"') != std::string::npos) return Error::invalid("A Windows path cannot contain a quotation mark.");
  const std::wstring exe = windows_folder() + L"\\explorer.exe";
  std::wstring command = win32::quote_argument(exe) + L" /select,\"" + plain(path) + L"\"";
  if (int err = start_process(exe, command, nullptr, 0)) {
    return Error::io(path, "Could not start File Explorer: " + win32::message_of(err));
  }
  return {};
}

std::string file_uri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file:";
  std::string p = path;
  for (char& c : p) c = c == '\\' ? '/' : c;
  if (p.rfind("//", 0) == 0) {
    p = p.substr(2);  // UNC: file://server/share/...
    out += "//";
  } else {
    out += "///";
  }
  for (unsigned char c : p) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::strchr("-._~/:", c) != nullptr;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

struct ComApartment {
  HRESULT hr;
  ComApartment() : hr(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr)) ::CoUninitialize();
  }
  bool ok() const { return SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE; }
};

}  // namespace

Status reveal_item(const std::string& path) { return explorer_select(path); }

Status show_item_properties(const std::string& path) {
  ComApartment com;
  if (!com.ok()) return Error::io(path, "Windows could not initialise the properties dialog");
  const std::wstring file = plain(path);
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof sei;
  sei.fMask = SEE_MASK_INVOKEIDLIST | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  sei.lpVerb = L"properties";
  sei.lpFile = file.c_str();
  sei.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&sei)) return Error::io(path, win32::message_of(static_cast<int>(::GetLastError())));
  return {};
}

Status open_with_default_handler(const std::string& path) {
  const std::wstring file = plain(path);
  const auto rc =
      reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (rc <= 32) {
    return Error::io(path, "Windows ShellExecute refused to open " + path + " (code " + std::to_string(rc) + ").");
  }
  return {};
}

// Windows Terminal when it is installed (its app alias in the user's WindowsApps folder),
// told "-d ." so the folder travels only as the working directory: wt splits its command
// line on ";" and would run a second command out of a folder name holding one. Otherwise
// the command prompt (cmd.exe /D) in a new console.
Status open_terminal(const std::string& folder) {
  const std::wstring dir_plain = plain(folder);
  if (auto local = env("LOCALAPPDATA"); local && !local->empty()) {
    const std::wstring wt = win32::widen(*local) + L"\\Microsoft\\WindowsApps\\wt.exe";
    if (::GetFileAttributesW(wt.c_str()) != INVALID_FILE_ATTRIBUTES &&
        start_process(wt, win32::quote_argument(wt) + L" -d .", dir_plain.c_str(), 0) == 0) {
      return {};
    }
  }
  const std::wstring system = system_folder();
  if (system.size() > 32768) return Error::io(folder, "System directory is too long");
  const std::wstring cmd = system + L"\\cmd.exe";
  if (int err = start_process(cmd, win32::quote_argument(cmd) + L" /D", dir_plain.c_str(), CREATE_NEW_CONSOLE)) {
    return Error::io(folder, "The terminal could not be started: " + win32::message_of(err));
  }
  return {};
}

ClipboardPayload clipboard_payload(const std::vector<std::string>& paths, bool cut) {
  ClipboardPayload p;
  p.gnome_copied_files = cut ? "cut" : "copy";
  for (const std::string& path : paths) {
    const std::string uri = file_uri(path);
    p.uri_list += uri + "\r\n";
    p.gnome_copied_files += "\n" + uri;
  }
  return p;
}

namespace {

HGLOBAL global_block(const void* data, size_t bytes) {
  HGLOBAL g = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!g) return nullptr;
  void* p = ::GlobalLock(g);
  if (!p) {
    ::GlobalFree(g);
    return nullptr;
  }
  std::memcpy(p, data, bytes);
  ::GlobalUnlock(g);
  return g;
}

}  // namespace

Status set_clipboard_files(const std::vector<std::string>& paths, bool cut) {
  // DROPFILES: offset of the list, point x, point y, non-client flag, wide characters.
  std::vector<wchar_t> list;
  for (const std::string& path : paths) {
    const std::wstring w = plain(path);
    list.insert(list.end(), w.begin(), w.end());
    list.push_back(L'\0');
  }
  list.push_back(L'\0');
  std::vector<char> drop(sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::memcpy(drop.data(), &header, sizeof header);
  std::memcpy(drop.data() + sizeof header, list.data(), list.size() * sizeof(wchar_t));
  const DWORD effect = cut ? DROPEFFECT_MOVE : DROPEFFECT_COPY;

  const UINT effect_format = ::RegisterClipboardFormatW(L"Preferred DropEffect");
  if (!effect_format) return Error::io("clipboard", win32::message_of(static_cast<int>(::GetLastError())));
  HWND owner = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!owner) return Error::io("clipboard", win32::message_of(static_cast<int>(::GetLastError())));
  struct Destroy {
    HWND w;
    ~Destroy() { ::DestroyWindow(w); }
  } destroy{owner};
  if (!::OpenClipboard(owner)) return Error::io("clipboard", win32::message_of(static_cast<int>(::GetLastError())));
  Status result;
  ::EmptyClipboard();
  HGLOBAL effect_block = global_block(&effect, sizeof effect);
  HGLOBAL drop_block = global_block(drop.data(), drop.size());
  if (!effect_block || !drop_block) {
    result = Error::io("clipboard", win32::message_of(ERROR_NOT_ENOUGH_MEMORY));
  } else if (!::SetClipboardData(effect_format, effect_block)) {
    result = Error::io("clipboard", win32::message_of(static_cast<int>(::GetLastError())));
  } else {
    effect_block = nullptr;  // the clipboard owns it now
    if (!::SetClipboardData(CF_HDROP, drop_block)) {
      result = Error::io("clipboard", win32::message_of(static_cast<int>(::GetLastError())));
      ::EmptyClipboard();
    } else {
      drop_block = nullptr;
    }
  }
  ::CloseClipboard();
  if (effect_block) ::GlobalFree(effect_block);
  if (drop_block) ::GlobalFree(drop_block);
  return result;
}

Status set_clipboard_files_on_gtk_thread(const std::vector<std::string>& paths, bool cut) {
  return set_clipboard_files(paths, cut);
}

}  // namespace varnolt::platform
