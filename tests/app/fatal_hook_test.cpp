// The fatal-error hook in a child process: an exception that escapes a thread, and a
// fatal signal, each leave the crash note before the process ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/crash.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace varnolt {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs `body` in a forked child with the hook installed and the note under `state_home`;
// returns the child's terminating signal (0 when it exited).
template <typename Body>
int run_child(const std::string& state_home, Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_STATE_HOME", state_home.c_str(), 1);
    platform::enable_notice_dialogs(false);
    crash::install_fatal_error_hook();
    ::close(2);  // keep the default handler's report out of the test log
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(FatalHookTest, ExceptionEscapingAThreadWritesTheNoteThenAborts) {
  testing::TempDir tmp;
  int sig = run_child(tmp.path(), [] {
    std::thread t([] { throw std::runtime_error("worker blew up"); });
    t.join();
  });
  EXPECT_EQ(sig, SIGABRT);
  std::string note = read_all(tmp.path() + "/Varnolt/crash-note.txt");
  EXPECT_EQ(note.rfind("Varnolt encountered an unexpected internal error.\nUnix time: ", 0), 0u) << note;
  EXPECT_NE(note.find("\nMessage: worker blew up\n"), std::string::npos) << note;
}

TEST(FatalHookTest, NonTextPayloadAndFatalSignalAreNoted) {
  testing::TempDir a, b;
  EXPECT_EQ(run_child(a.path(), [] {
              std::thread t([] { throw 42; });
              t.join();
            }),
            SIGABRT);
  EXPECT_NE(read_all(a.path() + "/Varnolt/crash-note.txt").find("\nMessage: non-text panic payload\n"),
            std::string::npos);
  EXPECT_EQ(run_child(b.path(), [] { ::raise(SIGSEGV); }), SIGSEGV);
  EXPECT_NE(read_all(b.path() + "/Varnolt/crash-note.txt").find("Message: SIGSEGV"), std::string::npos);
}

// Recursion the compiler cannot fold into a loop: each frame keeps a live buffer.
int overflow_stack(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return overflow_stack(depth + 1) + frame[0];
}

TEST(FatalHookTest, StackOverflowStillWritesTheNote) {
  // On the thread that installed the hook, and on a thread that set up its own signal stack.
  testing::TempDir a, b;
  EXPECT_EQ(run_child(a.path(), [] { (void)overflow_stack(0); }), SIGSEGV);
  EXPECT_NE(read_all(a.path() + "/Varnolt/crash-note.txt").find("Message: SIGSEGV"), std::string::npos);
  EXPECT_EQ(run_child(b.path(), [] {
              std::thread t([] {
                platform::ensure_alternate_signal_stack();
                (void)overflow_stack(0);
              });
              t.join();
            }),
            SIGSEGV);
  EXPECT_NE(read_all(b.path() + "/Varnolt/crash-note.txt").find("Message: SIGSEGV"), std::string::npos);
}

}  // namespace
}  // namespace varnolt
