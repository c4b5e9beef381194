// The window on Windows (gui.h). Without an embeddable web view in reach, the page served
// on loopback is opened as an app window of the system's Edge (`msedge.exe --app=URL`),
// with a profile folder of its own so the window is a process of its own whose end is the
// window's close; without Edge the default browser opens the page and the program serves
// until Ctrl+C, the console closing, or the session ending. The folder chooser is the
// shell's IFileOpenDialog in folder mode.
#include "platform/win32/native.h"

#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <atomic>

#include "platform/gui.h"
#include "platform/gui_module.h"
#include "platform/platform.h"

namespace varnolt::platform {

namespace {

std::atomic<bool> g_window_running{false};

// Set by the console control handler: Ctrl+C, Ctrl+Break, closing the console, logoff,
// shutdown.
HANDLE termination_event() {
  static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI on_console_event(DWORD) {
  ::SetEvent(termination_event());
  return TRUE;
}

std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key) {
  wchar_t buf[MAX_PATH * 2] = {};
  DWORD size = sizeof buf;
  if (::RegGetValueW(root, key, nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(buf);
}

bool is_file(const std::wstring& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Edge from its App Paths registration, else its usual install folders.
std::optional<std::wstring> find_edge() {
  const wchar_t* app_path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (auto p = registry_text(root, app_path); p && is_file(*p)) return p;
  }
  for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    if (auto base = env(var); base && !base->empty()) {
      const std::wstring p = win32::widen(*base) + L"\\Microsoft\\Edge\\Application\\msedge.exe";
      if (is_file(p)) return p;
    }
  }
  return std::nullopt;
}

bool loopback_url(const std::string& url) {
  return url.rfind("http://127.0.0.1:", 0) == 0 || url.rfind("http://[::1]:", 0) == 0 ||
         url.rfind("http://localhost:", 0) == 0;
}

// Waits until `process` ends or a termination event arrives.
void wait_process_or_termination(HANDLE process) {
  HANDLE handles[2] = {termination_event(), process};
  ::WaitForMultipleObjects(process ? 2 : 1, handles, FALSE, INFINITE);
}

}  // namespace

// The window is Edge's: no module of toolkit calls is loaded on Windows.
const GuiModule* gui_module(std::string* error) {
  if (error) *error = "Windows has no window module; the window is an app window of Edge.";
  return nullptr;
}
const GuiModule* loaded_gui_module() { return nullptr; }

Status open_display() { return {}; }

Status run_window(const WindowOptions& options) {
  if (!loopback_url(options.url)) return Error::invalid("The window only shows the page served on this computer.");
  block_termination_signals();
  g_window_running.store(true);
  struct Stop {
    ~Stop() { g_window_running.store(false); }
  } stop;
  if (auto edge = find_edge()) {
    std::wstring command = win32::quote_argument(*edge) + L" " +
                           win32::quote_argument(L"--app=" + win32::widen(options.url)) +
                           L" --no-first-run --no-default-browser-check " +
                           win32::quote_argument(L"--window-size=" + std::to_wstring(options.width) + L"," +
                                                 std::to_wstring(options.height));
    if (auto state = user_state_root()) {
      const std::string profile = *state + "\\Varnolt\\Window";
      if (make_dirs(profile).ok()) command += L" " + win32::quote_argument(L"--user-data-dir=" + win32::widen(profile));
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (::CreateProcessW(edge->c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      ::CloseHandle(pi.hThread);
      wait_process_or_termination(pi.hProcess);
      ::CloseHandle(pi.hProcess);
      return {};
    }
  }
  const std::wstring url = win32::widen(options.url);
  const auto rc =
      reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (rc <= 32) return Error::io(options.url, "No browser could open the page (code " + std::to_string(rc) + ").");
  wait_process_or_termination(nullptr);
  return {};
}

bool window_running() { return g_window_running.load(); }

// No toolkit thread exists on Windows: the clipboard and dialogs work from any thread.
bool run_on_window_thread(const std::function<void()>& fn) {
  if (!g_window_running.load()) return false;
  fn();
  return true;
}

Result<std::optional<std::string>> pick_folder(const std::string& title) {
  struct Answer {
    std::string title;
    Result<std::optional<std::string>> result = std::optional<std::string>();
  } answer{title};
  // The dialog needs a single-threaded apartment of its own.
  auto body = [](void* arg) {
    auto* a = static_cast<Answer*>(arg);
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    IFileOpenDialog* dialog = nullptr;
    HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
    if (SUCCEEDED(hr)) {
      DWORD opts = 0;
      dialog->GetOptions(&opts);
      dialog->SetOptions(opts | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
      dialog->SetTitle(win32::widen(a->title).c_str());
      hr = dialog->Show(nullptr);
      if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        a->result = std::optional<std::string>();
      } else if (SUCCEEDED(hr)) {
        IShellItem* item = nullptr;
        wchar_t* path = nullptr;
        if (SUCCEEDED(dialog->GetResult(&item)) && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
          a->result = std::optional<std::string>(win32::narrow(path));
        } else {
          a->result = Error::io("folder picker", "The chosen folder has no file-system path.");
        }
        if (path) ::CoTaskMemFree(path);
        if (item) item->Release();
      }
      dialog->Release();
    }
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
      a->result = Error::not_permitted("No native folder picker is available; type the folder path instead.");
    }
    if (SUCCEEDED(init)) ::CoUninitialize();
  };
  VARNOLT_TRY(run_on_thread_with_stack(1 << 20, body, &answer));
  return std::move(answer.result);
}

void block_termination_signals() {
  static const bool installed = ::SetConsoleCtrlHandler(on_console_event, TRUE);
  (void)installed;
}

void wait_for_termination_signal() {
  block_termination_signals();
  ::WaitForSingleObject(termination_event(), INFINITE);
}

Status run_on_thread_with_stack(size_t stack_bytes, void (*fn)(void*), void* arg) {
  struct Call {
    void (*fn)(void*);
    void* arg;
  } call{fn, arg};
  auto entry = [](void* p) -> DWORD {
    auto* c = static_cast<Call*>(p);
    c->fn(c->arg);
    return 0;
  };
  HANDLE t = ::CreateThread(nullptr, stack_bytes, entry, &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!t)
    return Error::internal("A thread could not be created: " + win32::message_of(static_cast<int>(::GetLastError())));
  ::WaitForSingleObject(t, INFINITE);
  ::CloseHandle(t);
  return {};
}

}  // namespace varnolt::platform
