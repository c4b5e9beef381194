// Test fixtures of the cleanup tests: a private desktop for the whole test binary (its own
// data and config folders, so GIO's home Trash and default handlers are private; stub
// programs first on PATH; a private D-Bus session bus), and a scan registry holding an
// index built from a real temp tree.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <gio/gio.h>

#include "scanner/scan_registry.h"
#include "scanner/walker.h"
#include "store/database.h"

namespace varnolt::testing {

// Created on first use (before any GLib call reads the environment), removed at exit.
struct DesktopSandbox {
  std::string root;
  std::string data_home;    // XDG_DATA_HOME: the home Trash lives in data_home/Trash
  std::string config_home;  // XDG_CONFIG_HOME: mimeapps.list
  std::string bin;          // first on PATH: stub programs
  std::string records;      // where the stubs write what they were asked
  std::string bus_address;
  pid_t bus_pid = -1;

  static void write_executable(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0755);
  }

  DesktopSandbox() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/varnolt-desktop-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    root = templ;
    ::chmod(root.c_str(), 0755);
    data_home = root + "/data";
    config_home = root + "/config";
    bin = root + "/bin";
    records = root + "/records";
    for (const auto& d : {data_home + "/applications", config_home, bin, records}) {
      std::filesystem::create_directories(d);
    }
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    ::unsetenv("TERMINAL");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::string path = bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("VARNOLT_STUB_RECORDS", records.c_str(), 1);

    // A stub records its working directory and its arguments, one per line, then renames
    // the record into place so a reader never sees half of it.
    std::string stub =
        "#!/bin/sh\n"
        "out=\"$VARNOLT_STUB_RECORDS/$(basename \"$0\")\"\n"
        "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.tmp\"\n"
        "mv \"$out.tmp\" \"$out\"\n";
    write_executable(bin + "/x-terminal-emulator", stub);
    write_executable(bin + "/stub-terminal", stub);
    write_executable(bin + "/stub-open", stub);
    std::ofstream(data_home + "/applications/varnolt-stub-open.desktop")
        << "[Desktop Entry]\nType=Application\nName=Stub Open\nExec=" << bin
        << "/stub-open %u\nMimeType=text/plain;inode/directory;application/octet-stream;\n";
    std::ofstream(config_home + "/mimeapps.list")
        << "[Default Applications]\ntext/plain=varnolt-stub-open.desktop\n"
           "inode/directory=varnolt-stub-open.desktop\napplication/octet-stream=varnolt-stub-open.desktop\n";

    start_bus();
  }

  void start_bus() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    if (pid > 0 && !line.empty()) {
      bus_pid = pid;
      bus_address = line;
      ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    }
  }

  ~DesktopSandbox() {
    if (bus_pid > 0) {
      ::kill(bus_pid, SIGTERM);
      ::waitpid(bus_pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Waits (with a deadline) for the record of stub `name` and returns and removes it.
  std::optional<std::string> take_record(const std::string& name, std::chrono::seconds deadline =
                                                                        std::chrono::seconds(10)) const {
    auto until = std::chrono::steady_clock::now() + deadline;
    std::string path = records + "/" + name;
    while (std::chrono::steady_clock::now() < until) {
      std::ifstream in(path);
      if (in) {
        std::stringstream ss;
        ss << in.rdbuf();
        std::filesystem::remove(path);
        return ss.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
};

// Every test that reaches GLib calls this first. GLib reads XDG_DATA_HOME once per
// process, so a GLib call before the sandbox existed would send Trash tests into the real
// home Trash: tests that use the Trash assert sandbox_active() before they start.
inline DesktopSandbox& desktop_sandbox() {
  static DesktopSandbox sandbox;
  return sandbox;
}
inline bool sandbox_active() { return std::string(g_get_user_data_dir()) == desktop_sandbox().data_home; }

// Builds an index of the real tree below `root` (links recorded, never followed) and
// registers it as scan `scan_id`, replacing whatever the registry held.
inline void register_scan_of(scanner::ScanState& scans, const std::string& scan_id, const std::string& root) {
  namespace fs = std::filesystem;
  scanner::RawScan raw(root);
  scanner::FolderRecord root_meta;
  uint32_t root_index = raw.add_root(root_meta);
  std::function<void(const fs::path&, uint32_t)> walk = [&](const fs::path& dir, uint32_t parent) {
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      if (e.is_directory() && !e.is_symlink()) {
        uint32_t f = raw.add_folder(parent, name, scanner::FolderRecord{});
        walk(e.path(), f);
      } else {
        scanner::FileRecord file;
        if (e.is_symlink()) {
          file.flags |= scanner::record_flags::kSymlink;
        } else {
          file.size_bytes = e.file_size();
          file.disk_size_bytes = file.size_bytes;
          file.flags |= scanner::record_flags::kDiskKnown;
        }
        raw.add_file(parent, name, file);
      }
    }
  };
  walk(root, root_index);
  scanner::ScanEntry entry;
  entry.scan_id = scan_id;
  entry.root_path = root;
  entry.root_name = scanner::root_name_of(root);
  entry.index = std::make_shared<SharedGuarded<scanner::ScanIndex>>(scanner::kIndexPoisonedText,
                                                                    scanner::ScanIndex::build(std::move(raw)));
  auto registry = scans.registry.lock();
  if (!registry) throw std::runtime_error("registry lock");
  (*registry)->clear();
  (*registry)->emplace(scan_id, std::move(entry));
}

// The same with the records the real walk makes (device, inodes, kinds, times), which the
// cleanup actions compare with the items they hold.
inline void register_walked_scan(scanner::ScanState& scans, const std::string& scan_id, const std::string& root) {
  scanner::ScanCounters counters;
  scanner::ScanEntry entry;
  entry.scan_id = scan_id;
  entry.root_path = root;
  entry.root_name = scanner::root_name_of(root);
  entry.index = std::make_shared<SharedGuarded<scanner::ScanIndex>>(
      scanner::kIndexPoisonedText, scanner::ScanIndex::build(scanner::walk(root, {}, counters).raw));
  auto registry = scans.registry.lock();
  if (!registry) throw std::runtime_error("registry lock");
  (*registry)->clear();
  (*registry)->emplace(scan_id, std::move(entry));
}

}  // namespace varnolt::testing

#include <condition_variable>
#include <mutex>
#include <vector>

namespace varnolt::testing {

// A stand-in file manager on the private session bus: owns org.freedesktop.FileManager1
// and records every ShowItems / ShowItemProperties call (method name and URIs).
class FileManagerStub {
 public:
  struct Call {
    std::string method;
    std::vector<std::string> uris;
  };

  FileManagerStub() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return ready_; });
  }
  ~FileManagerStub() {
    g_main_context_invoke(
        context_, [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  bool owns_name() const { return owns_name_; }
  std::vector<Call> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.FileManager1'>"
      "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
      "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
      "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FileManagerStub*>(self_ptr);
    const gchar** uris = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(params, "(^a&s&s)", &uris, &startup);
    Call call{method, {}};
    for (const gchar** u = uris; u && *u; ++u) call.uris.emplace_back(*u);
    g_free(uris);
    {
      std::lock_guard lock(self->mu_);
      self->calls_.push_back(std::move(call));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    GDBusConnection* conn = nullptr;
    guint registration = 0;
    if (address) {
      conn = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
    }
    if (conn) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      registration = g_dbus_connection_register_object(conn, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                       &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* reply = g_dbus_connection_call_sync(
          conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply) {
        guint32 code = 0;
        g_variant_get(reply, "(u)", &code);
        owns_name_ = code == 1;  // primary owner
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(mu_);
      ready_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    if (conn) {
      if (registration) g_dbus_connection_unregister_object(conn, registration);
      g_dbus_connection_close_sync(conn, nullptr, nullptr);  // the bus releases the name
      g_object_unref(conn);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool owns_name_ = false;
  std::vector<Call> calls_;
};

// The file URI GIO writes for a path.
inline std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

}  // namespace varnolt::testing
