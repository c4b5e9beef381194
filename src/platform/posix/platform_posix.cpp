// Linux implementation of the basic process, file and notice calls of platform.h.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <pwd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace varnolt::platform {

// An unset variable gives nullopt, but one set to the empty string gives an empty string, so
// callers such as xdg_root and has_display test emptiness themselves.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> current_dir() {
  std::string buf(4096, '\0');
  // getcwd fails when the path needs more than the 4096 bytes given, and that failure becomes
  // nullopt.
  if (!::getcwd(buf.data(), buf.size())) return std::nullopt;
  // Trims the buffer at the terminating NUL so the string holds the path only.
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

std::optional<std::string> home_dir() {
  // HOME wins when set and non-empty; the password database is asked only otherwise.
  if (auto h = env("HOME"); h && !h->empty()) return *h;
  // getpwuid_r, not getpwuid: the data folder may be resolved while other threads run.
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it gives no size hint; 16384 bytes are used then.
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc = 0;
  // ERANGE means the buffer was too small, so it doubles until it reaches 1 MiB: from 16384 that
  // is six doublings to 1048576, after which a further ERANGE ends the loop and the call returns
  // nullopt.
  while ((rc = ::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found)) == ERANGE &&
         buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  // rc 0 with found null means the uid has no entry; an empty home field counts as none.
  if (rc != 0 || !found || !entry.pw_dir || entry.pw_dir[0] == '\0') return std::nullopt;
  return std::string(entry.pw_dir);
}

std::string machine_arch() {
  utsname u{};
  if (::uname(&u) != 0) return "unknown";
  return u.machine;
}

Result<std::string> random_bytes(size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    // getrandom may return fewer bytes than asked, so each pass fills from `got`; EINTR retries
    // and any other error fails the whole call. n of 0 returns an empty string without a call.
    ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Error::internal(std::string("The system random source failed: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(r);
  }
  return out;
}

bool has_display() {
  auto d = env("DISPLAY");
  auto w = env("WAYLAND_DISPLAY");
  return (d && !d->empty()) || (w && !w->empty());
}

namespace {
std::optional<std::string> xdg_root(const char* variable, const char* fallback_below_home) {
  // Only an absolute value counts; a relative or empty one falls back to the home folder, e.g.
  // HOME=/home/u gives "/home/u/.local/share". With no home either, the result is nullopt.
  if (auto d = env(variable); d && !d->empty() && (*d)[0] == '/') return *d;
  if (auto h = home_dir()) return *h + fallback_below_home;
  return std::nullopt;
}
}  // namespace

std::optional<std::string> user_data_root() { return xdg_root("XDG_DATA_HOME", "/.local/share"); }
std::optional<std::string> user_state_root() { return xdg_root("XDG_STATE_HOME", "/.local/state"); }
std::string platform_name() { return "linux"; }

Error error_from_errno(int err, const std::string& path) {
  switch (err) {
    case ENOENT:
    // A path through a non-folder cannot name anything, so ENOTDIR reads as not found like ENOENT.
    case ENOTDIR: return Error::not_found(path);
    case EACCES:
    case EPERM: return Error::access_denied(path);
    case ENAMETOOLONG: return Error::path_too_long(path);
    case ELOOP: return Error::link_loop(path);
    default: return Error::io(path, std::strerror(err));
  }
}

Status make_dirs(const std::string& path) {
  if (path.empty()) return Error::invalid("An empty folder path cannot be created.");
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Each '/' after the first byte ends a prefix to create, then the whole path: "/a/b" creates
    // "/a" and then "/a/b". The root itself is never created. EEXIST is accepted at every level.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return error_from_errno(errno, partial);
  }
  struct stat st{};
  // Because EEXIST was accepted, only this stat shows that the path really is a folder; an
  // existing file there gives "Not a directory".
  if (::stat(path.c_str(), &st) != 0) return error_from_errno(errno, path);
  if (!S_ISDIR(st.st_mode)) return Error::io(path, "Not a directory");
  return {};
}

Status write_file(const std::string& path, std::string_view text) {
  // O_TRUNC empties an existing file before the first write; mode 0600 applies only to a newly
  // created file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return error_from_errno(errno, path);
  size_t off = 0;
  while (off < text.size()) {
    ssize_t w = ::write(fd, text.data() + off, text.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, which may overwrite it.
      int e = errno;
      ::close(fd);
      return error_from_errno(e, path);
    }
    off += static_cast<size_t>(w);
  }
  // close can report a write failure that write did not, so its result counts too.
  if (::close(fd) != 0) return error_from_errno(errno, path);
  return {};
}

Result<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error_from_errno(errno, path);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return error_from_errno(e, path);
    }
    if (r == 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  return out;
}

bool path_exists(const std::string& path) {
  struct stat st{};
  // lstat checks the entry itself, so a link whose target is missing still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

void show_gui_error_box(const std::string& title, const std::string& text);  // gui_posix.cpp
// Atomic, because enable_notice_dialogs and show_error_box may run on different threads.
static std::atomic<bool> g_notice_dialogs{true};

void show_error_box(const std::string& title, const std::string& text) {
  // The message always goes to stderr first, whether or not a dialog follows.
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
  if (!g_notice_dialogs.load()) return;  // headless runs never block on a dialog
  show_gui_error_box(title, text);
}

void enable_notice_dialogs(bool enabled) { g_notice_dialogs.store(enabled); }

namespace {
void (*g_on_fatal)(const char*) = nullptr;

void fatal_signal_handler(int sig) {
  // Only the five signals below are installed, so any signal that is not one of the first four is
  // SIGABRT.
  const char* name = sig == SIGSEGV ? "SIGSEGV (invalid memory access)"
                     : sig == SIGBUS ? "SIGBUS (bus error)"
                     : sig == SIGILL ? "SIGILL (illegal instruction)"
                     : sig == SIGFPE ? "SIGFPE (arithmetic fault)"
                     : "SIGABRT (abort)";
  // Only the first fatal signal calls the hook; a second fault raised inside the hook skips it and
  // goes straight to the default action.
  static volatile sig_atomic_t entered = 0;
  if (!entered) {
    entered = 1;
    if (g_on_fatal) g_on_fatal(name);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// One thread's alternate signal stack: a guard page below 256 KiB of stack (the handler
// composes and writes the note with ordinary library calls, so it needs more than
// MINSIGSTKSZ). Released when the thread ends, after the kernel is told to stop using it.
class AlternateSignalStack {
 public:
  // Maps the guard and the stack as one region and makes the lowest page inaccessible, since the
  // stack grows down towards it; on any failure base_ stays null and the thread keeps no alternate
  // stack.
  AlternateSignalStack() {
    void* p = ::mmap(nullptr, kGuard + kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    ::mprotect(p, kGuard, PROT_NONE);
    stack_t ss{};
    ss.ss_sp = static_cast<char*>(p) + kGuard;
    ss.ss_size = kSize;
    if (::sigaltstack(&ss, nullptr) != 0) {
      ::munmap(p, kGuard + kSize);
      return;
    }
    base_ = p;
  }
  // The kernel is told to stop using the stack before it is unmapped, so no signal is delivered
  // onto freed memory.
  ~AlternateSignalStack() {
    if (!base_) return;
    stack_t ss{};
    ss.ss_flags = SS_DISABLE;
    ::sigaltstack(&ss, nullptr);
    ::munmap(base_, kGuard + kSize);
  }
  AlternateSignalStack(const AlternateSignalStack&) = delete;
  AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

 private:
  static constexpr size_t kGuard = 4096;
  static constexpr size_t kSize = 256 * 1024;
  void* base_ = nullptr;
};

}  // namespace

// thread_local: built on each thread's first call and destroyed when that thread exits, so later
// calls on the same thread do nothing. sigaltstack applies per thread, so every thread that may
// fault must call this itself.
void ensure_alternate_signal_stack() { thread_local AlternateSignalStack stack; }

void install_fatal_signal_handlers(void (*on_fatal)(const char*)) {
  // The hook is stored before any handler is installed, so a fault that arrives at once finds it
  // set.
  g_on_fatal = on_fatal;
  ensure_alternate_signal_stack();
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    struct sigaction sa{};
    sa.sa_handler = fatal_signal_handler;
    sigemptyset(&sa.sa_mask);
    // SA_ONSTACK runs the handler on the alternate stack, so a fault from a stack overflow can
    // still be reported; SA_RESETHAND restores the default action once the handler is entered.
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace varnolt::platform
