// Runs a piece of test code in a forked child and brings its answer back as text, so a test
// can change what only a child may change (its user, its mount namespace) without touching
// the test process or the machine.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <string>

namespace varnolt::testing {

// `prepare` runs first in the child and returns an empty text when the child is ready, else
// why not (answered as "child failed: <why>"); then the text `fn` returns is the answer. A
// child that does not exit normally answers "child failed: abnormal exit".
inline std::string run_in_child(const std::function<std::string()>& prepare, const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "child failed: pipe";
  pid_t pid = ::fork();
  if (pid < 0) return "child failed: fork";
  if (pid == 0) {
    ::close(fds[0]);
    // An exception must not unwind into the test framework's copy in the child.
    std::string text;
    try {
      text = prepare();
      text = text.empty() ? fn() : "child failed: " + text;
    } catch (const std::exception& e) {
      text = std::string("child failed: exception: ") + e.what();
    } catch (...) {
      text = "child failed: exception";
    }
    size_t off = 0;
    while (off < text.size()) {
      ssize_t w = ::write(fds[1], text.data() + off, text.size() - off);
      if (w <= 0) break;
      off += static_cast<size_t>(w);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: abnormal exit";
  return out;
}

// Runs `fn` in a child whose address space may grow by at most `extra_bytes` beyond what
// the test process has mapped now (RLIMIT_AS), so an operation that needs memory out of
// proportion fails there (std::bad_alloc, or the child dies) instead of taking the machine.
inline std::string run_with_memory_ceiling(size_t extra_bytes, const std::function<std::string()>& fn) {
  return run_in_child(
      [extra_bytes] {
        FILE* f = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        const bool read = f && std::fscanf(f, "%lu", &pages) == 1;
        if (f) std::fclose(f);
        if (!read) return std::string("cannot read /proc/self/statm");
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extra_bytes;
        return ::setrlimit(RLIMIT_AS, &lim) == 0 ? std::string() : std::string("setrlimit RLIMIT_AS failed");
      },
      fn);
}

}  // namespace varnolt::testing
