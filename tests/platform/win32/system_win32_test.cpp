// The Windows process, drive, clipboard, socket and data-file calls.
#include <winsock2.h>

#include "win32_fixture.h"

#include <shellapi.h>

#include <optional>
#include <thread>

#include "platform/desktop.h"
#include "platform/durable_file.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "platform/sockets.h"
#include "platform/trash.h"
#include "platform/volumes.h"
#include "platform/win32/native.h"

namespace varnolt::platform {
namespace {

using varnolt::testing::WinTempDir;

TEST(Win32Drives, LettersAsWineMapsThem) {
  // Drives are queried with a 5 s limit. C: must be the fixed NTFS system drive and Z: must be
  // present but not the system drive.
  const auto drives = logical_drives(std::chrono::seconds(5));
  const LogicalDrive* c = nullptr;
  const LogicalDrive* z = nullptr;
  for (const LogicalDrive& d : drives) {
    if (d.root == "C:\\") c = &d;
    if (d.root == "Z:\\") z = &d;
  }
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->type, LogicalDriveType::kFixed);
  EXPECT_TRUE(c->answered);
  EXPECT_EQ(c->file_system, "NTFS");
  EXPECT_TRUE(c->system);
  ASSERT_NE(z, nullptr);  // Wine maps the Unix root as Z:
  EXPECT_FALSE(z->system);
  // Each root must sort strictly before the next, so the list is ordered and has no duplicates.
  for (size_t i = 1; i < drives.size(); ++i) EXPECT_LT(drives[i - 1].root, drives[i].root);

  auto space = statvfs_space("C:\\");
  ASSERT_TRUE(space);
  EXPECT_GT(space->total_bytes, 0u);
  EXPECT_LE(space->free_bytes, space->total_bytes);
  // A folder that does not exist gives no space figures at all, rather than zeros.
  EXPECT_FALSE(statvfs_space("C:\\no such folder\\").has_value());
  // Each probed root gives one result.
  const auto probes = probe_space({"C:\\"}, std::chrono::seconds(5));
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].outcome, ProbeOutcome::kOk);
  // The kernel tables of Linux have nothing to say here.
  EXPECT_TRUE(read_mount_table().empty());
  EXPECT_TRUE(read_swap_table().empty());
}

// Every temp folder reported must exist and be a directory. The recycle folder of C: is checked
// with a null second argument.
TEST(Win32Drives, StorageSourcesOfTheSystemDrive) {
  const auto temps = system_temp_folders();
  ASSERT_FALSE(temps.empty());
  for (const std::string& t : temps) {
    const DWORD a = ::GetFileAttributesW(WinTempDir::widen(t).c_str());
    ASSERT_NE(a, INVALID_FILE_ATTRIBUTES) << t;
    EXPECT_TRUE(a & FILE_ATTRIBUTE_DIRECTORY) << t;
  }
  EXPECT_EQ(trash_folders_of_mount("C:\\", nullptr), std::vector<std::string>{"C:\\$Recycle.Bin"});
}

TEST(Win32Process, DataFoldersEnvironmentAndRandomBytes) {
  EXPECT_EQ(platform_name(), "windows");
  EXPECT_TRUE(has_display());  // the tests run in the interactive window station
  EXPECT_EQ(machine_arch(), "x86_64");
  auto data = user_data_root();
  auto state = user_state_root();
  ASSERT_TRUE(data);
  ASSERT_TRUE(state);
  // Characters 1 and 2 being ":\" means the data root starts with a drive letter.
  EXPECT_EQ(data->substr(1, 2), ":\\") << *data;
  EXPECT_EQ(*state, env("LOCALAPPDATA").value_or(""));
  EXPECT_NE(*data, *state);
  auto home = home_dir();
  ASSERT_TRUE(home);
  // rfind at position 0 returning 0 means the home folder is a prefix of the data root.
  EXPECT_EQ(data->rfind(*home, 0), 0u) << *data << " is not below " << *home;

  // The wide value is read back as UTF-8. An empty value is still present, while a null value
  // removes the variable, so env gives nullopt.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VARNOLT_W32_TEST", L"caf\u00e9"));
  EXPECT_EQ(env("VARNOLT_W32_TEST"), "caf\xC3\xA9");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VARNOLT_W32_TEST", L""));
  EXPECT_EQ(env("VARNOLT_W32_TEST"), "");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VARNOLT_W32_TEST", nullptr));
  EXPECT_FALSE(env("VARNOLT_W32_TEST").has_value());

  auto a = random_bytes(32);
  auto b = random_bytes(32);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(a->size(), 32u);
  // Two 32-byte draws are expected to differ.
  EXPECT_NE(*a, *b);
  EXPECT_GT(processor_count(), 0u);
  EXPECT_EQ(process_id(), ::GetCurrentProcessId());
}

// The second write replaces the whole content: 14 bytes is the length of "second, longer". The
// listing leaves out the folder and shows no leftover temporary file.
TEST(Win32Files, DurableWriteReplacesWholeAndLeavesNoPartialFile) {
  WinTempDir t;
  ASSERT_TRUE(write_file_durably(t.path(), "settings.json", "first").ok());
  ASSERT_TRUE(write_file_durably(t.path(), "settings.json", "second, longer").ok());
  EXPECT_EQ(*read_file(t.join("settings.json")), "second, longer");
  t.mkdir("a folder");
  auto files = list_folder_files(t.path());
  ASSERT_TRUE(files.ok());
  ASSERT_EQ(files->size(), 1u);  // the folder is left out, no ".partial" remains
  EXPECT_EQ((*files)[0].name, "settings.json");
  EXPECT_EQ((*files)[0].size_bytes, 14u);
  // A missing folder lists as success with no files; the result is dereferenced, so it must be ok.
  EXPECT_TRUE(list_folder_files(t.join("missing"))->empty());
  ASSERT_TRUE(remove_file(t.join("settings.json")).ok());
  // Removing a file that is already gone still succeeds.
  EXPECT_TRUE(remove_file(t.join("settings.json")).ok());  // already gone
  EXPECT_FALSE(path_exists(t.join("settings.json")));
  // Writing into a missing folder fails rather than creating it.
  EXPECT_FALSE(write_file_durably(t.join("missing"), "x", "y").ok());
}

TEST(Win32Clipboard, FileListWithTheCutOrCopyEffect) {
  WinTempDir t;
  const std::vector<std::string> paths = {t.write("one.txt"), t.write("caf\xC3\xA9 two.txt")};
  for (bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut" : "copy");
    // Each pass replaces the clipboard. The drop effect must read 2 for cut and 1 for copy, the
    // move and copy values of the shell's drop effect.
    ASSERT_TRUE(set_clipboard_files(paths, cut).ok());
    ASSERT_TRUE(::OpenClipboard(nullptr));
    HANDLE drop = ::GetClipboardData(CF_HDROP);
    HANDLE effect = ::GetClipboardData(::RegisterClipboardFormatW(L"Preferred DropEffect"));
    ASSERT_NE(drop, nullptr);
    ASSERT_NE(effect, nullptr);
    const auto* value = static_cast<const DWORD*>(::GlobalLock(effect));
    EXPECT_EQ(*value, cut ? 2u : 1u);
    ::GlobalUnlock(effect);
    auto* files = static_cast<HDROP>(drop);
    // An index of 0xFFFFFFFF makes DragQueryFileW return the file count.
    ASSERT_EQ(::DragQueryFileW(files, 0xFFFFFFFF, nullptr, 0), paths.size());
    for (UINT i = 0; i < paths.size(); ++i) {
      wchar_t buf[MAX_PATH] = {};
      ::DragQueryFileW(files, i, buf, MAX_PATH);
      // The names come back in the order given, including the non-ASCII one.
      EXPECT_EQ(WinTempDir::utf8(buf), paths[i]);
    }
    ::CloseClipboard();
  }
}

TEST(Win32Sockets, WakeupTimeoutAndPeerClose) {
  const int wakeup = make_wakeup();
  ASSERT_GE(wakeup, 0);
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  prepare_listen_socket(static_cast<int>(listener));
  // sin_port stays 0, so bind picks a free port. getsockname then writes that port back into a,
  // and connect uses it.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int n = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n), 0);
  ASSERT_TRUE(set_listen_backlog(static_cast<int>(listener), 16));
  SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  SOCKET served = ::accept(listener, nullptr, nullptr);
  ASSERT_NE(served, INVALID_SOCKET);
  sockaddr_in client_addr{};
  n = sizeof client_addr;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&client_addr), &n);

  // Given the listener's port and the client's local port, the lookup must find the accepted
  // socket's handle.
  auto found = find_loopback_connection(ntohs(a.sin_port), ntohs(client_addr.sin_port));
  ASSERT_TRUE(found);
  EXPECT_EQ(static_cast<SOCKET>(static_cast<unsigned>(*found)), served);

  const int conn = static_cast<int>(served);
  EXPECT_FALSE(peer_has_closed(conn));
  // Nothing is pending, so a 50 ms wait times out.
  EXPECT_EQ(wait_wakeup_or_peer_close(wakeup, conn, 50), WaitOutcome::kTimedOut);
  // A second thread signals the wakeup, and the wait must end as woken well before its 10 s limit.
  std::thread waker([&] { signal_wakeup(wakeup); });
  EXPECT_EQ(wait_wakeup_or_peer_close(wakeup, conn, 10000), WaitOutcome::kWoken);
  waker.join();
  // The signal was consumed: the next wait times out again.
  EXPECT_EQ(wait_wakeup_or_peer_close(wakeup, conn, 50), WaitOutcome::kTimedOut);
  ::closesocket(client);
  // Once the client end is closed, the served end sees the peer close instead of a timeout.
  EXPECT_EQ(wait_wakeup_or_peer_close(wakeup, conn, 10000), WaitOutcome::kPeerClosed);
  EXPECT_TRUE(peer_has_closed(conn));
  ::closesocket(served);
  ::closesocket(listener);
  close_wakeup(wakeup);
}

// Programs are started with an argument vector turned into one command line: every argument
// must come back whole from the system's own parser, whatever quotes and backslashes it holds.
TEST(Win32Process, QuotedArgumentsSurviveTheSystemParser) {
  // The arguments cover an empty string, trailing backslashes, embedded and pre-escaped quotes, a
  // tab, and shell characters. Each one must come back unchanged after quote_argument and
  // CommandLineToArgvW.
  const std::wstring args[] = {
      L"plain",
      L"two words",
      L"",
      L"C:\\Program Files\\x\\",
      L"ends with backslash\\",
      L"quote \" inside",
      L"\\\"already escaped\\\"",
      L"tab\there",
      L"C:\\a;b&c|d^e%PATH%",
  };
  std::wstring line = L"prog.exe";
  for (const std::wstring& a : args) line += L" " + win32::quote_argument(a);
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  // argc also counts "prog.exe", so argument i sits at argv[i + 1].
  ASSERT_EQ(argc, static_cast<int>(std::size(args)) + 1);
  for (int i = 0; i < static_cast<int>(std::size(args)); ++i) EXPECT_EQ(std::wstring(argv[i + 1]), args[i]) << i;
  ::LocalFree(argv);
}

// The crash hook: an access violation on any thread reaches the callback once, with the
// exception's name, before the process ends with a failure code.
void write_crash_marker(const char* name) { (void)write_file(env("VARNOLT_W32_CRASH_MARKER").value_or(""), name); }

// The first run makes the folder and sets the marker variable. The "threadsafe" death test runs
// the test binary again for the child, which finds the variable set and writes to the parent's
// marker. The child crashes on a second thread, and EXPECT_EXIT accepts any non-zero exit code.
// The parent then reads the text the hook wrote.
TEST(Win32CrashHandler, AnAccessViolationReachesTheHookOnce) {
  // The death test's child runs this body again: it keeps the parent's marker path (and
  // makes no folder of its own, which its crash would leave behind).
  std::optional<WinTempDir> t;
  if (!env("VARNOLT_W32_CRASH_MARKER")) {
    t.emplace();
    ASSERT_TRUE(
        ::SetEnvironmentVariableW(L"VARNOLT_W32_CRASH_MARKER", WinTempDir::widen(t->join("crash.txt")).c_str()));
  }
  const std::string marker = *env("VARNOLT_W32_CRASH_MARKER");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        install_fatal_signal_handlers(write_crash_marker);
        std::thread([] {
          ensure_alternate_signal_stack();
          volatile int* nowhere = nullptr;
          *nowhere = 1;
        }).join();
      },
      [](int code) { return code != 0; }, "");
  auto note = read_file(marker);
  ::SetEnvironmentVariableW(L"VARNOLT_W32_CRASH_MARKER", nullptr);
  ASSERT_TRUE(note.ok()) << "the hook did not run";
  EXPECT_EQ(*note, "EXCEPTION_ACCESS_VIOLATION (invalid memory access)");
}

}  // namespace
}  // namespace varnolt::platform
