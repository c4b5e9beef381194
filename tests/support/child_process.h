// Runs a piece of test code in a forked child and brings its answer back as text, so a test
// can change what only a child may change (its user, its mount namespace) without touching
// the test process or the machine.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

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
    std::string text = prepare();
    text = text.empty() ? fn() : "child failed: " + text;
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

}  // namespace varnolt::testing
