// The real binary scanning a tree under real memory limits: an address-space or data limit
// (prlimit) and a cgroup memory limit (a child of this process's memory cgroup, v2 or v1).
// Each run must end on its own with status "partial", truncated, and the memory sentence:
// never an allocation failure, an abort or the kernel's OOM killer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/mounts.h"
#include "platform/posix/memory_limits.h"
#include "platform/volumes.h"
#include "support/temp_dir.h"

namespace varnolt {
namespace {

using varnolt::testing::TempDir;

// 60 061 entries: the guard's plan for all of them (records, names and the tree answer)
// is about 60 MB, while each limit below leaves it about 24 MiB.
constexpr int kFolders = 60;
constexpr int kFilesPerFolder = 1000;
constexpr uint64_t kMiB = uint64_t{1} << 20;
// What the guard keeps for the rest of the program (scanner/walker.h kMemoryReserveBytes),
// and the room each limit leaves above it.
constexpr uint64_t kReserve = 64 * kMiB;
constexpr uint64_t kRoomForTheScan = 24 * kMiB;
constexpr uint64_t kEntries = 1 + kFolders + uint64_t{kFolders} * kFilesPerFolder;

// kFolders × kFilesPerFolder empty files with 200-byte names: long names make a scan's
// memory grow fast for the files it takes to create.
std::string make_tree(const TempDir& t) {
  const std::string root = t.mkdir("tree");
  const std::string tail(190, 'n');
  for (int d = 0; d < kFolders; ++d) {
    const std::string dir = root + "/folder-" + std::to_string(d);
    EXPECT_EQ(::mkdir(dir.c_str(), 0755), 0);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      const std::string path = dir + "/" + std::to_string(1000000 + f) + "-" + tail;
      const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      EXPECT_GE(fd, 0) << path;
      ::close(fd);
    }
  }
  return root;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool put(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

struct Outcome {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out, err;
};

// Runs `argv` with stdout and stderr captured; `in_child` runs in the child before exec.
Outcome run(const std::vector<std::string>& argv, const std::function<void()>& in_child = {}) {
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (in_child) in_child();
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Outcome o;
  auto drain = [](int fd, std::string& into) {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<size_t>(n));
    ::close(fd);
  };
  drain(out[0], o.out);  // the JSON record is small: stderr cannot fill its pipe meanwhile
  drain(err[0], o.err);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  return o;
}

std::vector<std::string> scan_command(const std::string& root) { return {VARNOLT_BIN_PATH, "scan", root, "--json"}; }

// The record of a run the memory guard stopped: partial, truncated, one error with the
// sentence, the entries it names counted and kept, fewer than the tree holds.
void expect_memory_stop(const Outcome& o) {
  ASSERT_EQ(o.signal, 0) << "killed by signal " << o.signal << "; stderr: " << o.err;
  ASSERT_EQ(o.exit_code, 0) << o.err;
  rapidjson::Document d;
  d.Parse(o.out.c_str());
  ASSERT_FALSE(d.HasParseError()) << o.out;
  EXPECT_STREQ(d["status"].GetString(), "partial");
  EXPECT_TRUE(d["truncated"].GetBool());
  ASSERT_EQ(d["errors"].Size(), 1u) << o.out;
  EXPECT_STREQ(d["errors"][0]["kind"].GetString(), "limit-exceeded");
  const std::string sentence = d["errors"][0]["message"].GetString();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(sentence, m,
                               std::regex(R"(Varnolt stopped after (\d+) entries because the scan would need more )"
                                          R"(memory than this machine has available \((\d+(\.\d+)? [KMGT]?B)\)\. )"
                                          R"(Scan a smaller folder or close other programs\.)")))
      << sentence;
  const uint64_t stopped_at = std::stoull(m[1]);
  const uint64_t kept = d["fileCount"].GetUint64() + d["folderCount"].GetUint64() + 1;
  EXPECT_GT(kept, 1000u) << "the limit leaves room for part of the tree";
  EXPECT_LE(kept, stopped_at);
  EXPECT_LT(stopped_at, kEntries);
}

TEST(MemoryLimits, WithoutALimitTheWholeTreeIsScanned) {
  TempDir t;
  const Outcome o = run(scan_command(make_tree(t)));
  ASSERT_EQ(o.exit_code, 0) << o.err;
  rapidjson::Document d;
  d.Parse(o.out.c_str());
  ASSERT_FALSE(d.HasParseError()) << o.out;
  EXPECT_STREQ(d["status"].GetString(), "complete");
  EXPECT_EQ(d["fileCount"].GetUint64() + d["folderCount"].GetUint64() + 1, kEntries);
}

// VmSize and VmData (bytes) of `varnolt --version` as it exits: the program's and its
// libraries' mappings before any scan work, read while the exiting process still holds
// them (a ptrace stop at exit).
std::pair<uint64_t, uint64_t> startup_mappings() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execl(VARNOLT_BIN_PATH, VARNOLT_BIN_PATH, "--version", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  std::pair<uint64_t, uint64_t> out{0, 0};
  while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      const std::string s = slurp("/proc/" + std::to_string(pid) + "/status");
      out = {platform::posix::status_kib_field(s, "VmSize").value_or(0),
             platform::posix::status_kib_field(s, "VmData").value_or(0)};
    }
    const int sig = WSTOPSIG(status);
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(sig == SIGTRAP || sig == SIGSTOP ? 0 : sig));
  }
  return out;
}

TEST(MemoryLimits, AnAddressSpaceOrDataLimitStopsTheScanWithTheSentence) {
  TempDir t;
  const std::string root = make_tree(t);
  const auto [vm_size, vm_data] = startup_mappings();
  ASSERT_GT(vm_size, 0u);
  // Under these limits the guard also keeps a stack and an allocator arena (72 MiB) for each
  // walker thread and one more.
  const uint64_t threads = std::clamp(platform::processor_count(), 2u, 16u) + 1;
  const uint64_t above = kReserve + threads * 72 * kMiB + kRoomForTheScan;
  for (const auto& [option, baseline] : {std::pair{"--as", vm_size}, std::pair{"--data", vm_data}}) {
    SCOPED_TRACE(option);
    std::vector<std::string> argv = {"prlimit", std::string(option) + "=" + std::to_string(baseline + above)};
    for (const std::string& a : scan_command(root)) argv.push_back(a);
    expect_memory_stop(run(argv));
  }
}

// A memory cgroup made for one test: a child of this process's own memory cgroup (cgroup v2
// when its hierarchy offers the memory controller, else the v1 memory hierarchy), removed
// again at the end.
class MemoryCgroup {
 public:
  explicit MemoryCgroup(uint64_t limit) {
    const auto folders = platform::posix::cgroup_memory_folders(
        slurp("/proc/self/cgroup"), platform::parse_mountinfo(platform::read_mount_table()),
        [](const std::string& f) { return slurp(f + "/cgroup.controllers"); });
    if (folders.empty()) {
      why_ = "no memory cgroup hierarchy is mounted";
      return;
    }
    const platform::posix::CgroupFolder& parent = folders.front();
    v2_ = parent.v2;
    if (v2_) {
      const std::string control = parent.path + "/cgroup.subtree_control";
      if (slurp(control).find("memory") == std::string::npos && !put(control, "+memory")) {
        why_ = "the memory controller cannot be enabled below " + parent.path + ": " + std::strerror(errno);
        return;
      }
    }
    path_ = parent.path + "/varnolt-test-" + std::to_string(::getpid());
    if (::mkdir(path_.c_str(), 0755) != 0) {
      why_ = "cannot create " + path_ + ": " + std::strerror(errno);
      path_.clear();
      return;
    }
    const bool limited = v2_ ? put(path_ + "/memory.max", std::to_string(limit)) &&
                                   (slurp(path_ + "/memory.swap.max").empty() || put(path_ + "/memory.swap.max", "0"))
                             : put(path_ + "/memory.limit_in_bytes", std::to_string(limit));
    if (!limited) why_ = "cannot set the memory limit of " + path_;
  }
  ~MemoryCgroup() {
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  // Empty when the cgroup is ready, else why not.
  const std::string& why_not() const { return why_; }
  bool v2() const { return v2_; }
  // In a forked child: moves it into the cgroup.
  void enter() const {
    if (!put(path_ + "/cgroup.procs", std::to_string(::getpid()))) ::_exit(126);
  }
  uint64_t peak_bytes() const {
    const std::string text = slurp(path_ + (v2_ ? "/memory.peak" : "/memory.max_usage_in_bytes"));
    return text.empty() ? 0 : std::stoull(text);
  }
  // Processes the kernel's OOM killer ended in the cgroup.
  uint64_t oom_kills() const {
    const std::string text = slurp(path_ + (v2_ ? "/memory.events" : "/memory.oom_control"));
    const size_t at = text.find("oom_kill ");
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + 9));
  }

 private:
  std::string path_;
  bool v2_ = false;
  std::string why_;
};

TEST(MemoryLimits, ACgroupMemoryLimitStopsTheScanWithTheSentence) {
  TempDir t;
  const std::string root = make_tree(t);
  // What the program has in use when the scan starts is charged too: about 10 MiB.
  const uint64_t limit = kReserve + kRoomForTheScan + 10 * kMiB;
  MemoryCgroup cgroup(limit);
  ASSERT_EQ(cgroup.why_not(), "") << "a memory cgroup is needed: run as root with a memory cgroup hierarchy";
  const Outcome o = run(scan_command(root), [&] { cgroup.enter(); });
  expect_memory_stop(o);
  EXPECT_EQ(cgroup.oom_kills(), 0u);
  std::cout << "[ memory ] cgroup " << (cgroup.v2() ? "v2" : "v1") << " limit " << (limit >> 20) << " MiB, peak "
            << (cgroup.peak_bytes() >> 20) << " MiB\n";
}

}  // namespace
}  // namespace varnolt
