// The memory budget on Linux: the cgroup folders found from /proc/self/cgroup and the mount
// table (v1 and v2, nested, namespaced), each folder's room from its files' texts, and the
// budget of this very process, which the resource limits of a child must lower.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/memory.h"
#include "platform/posix/memory_limits.h"

namespace varnolt::platform::posix {
namespace {

MountEntry cgroup_mount(const std::string& type, const std::string& root, const std::string& point,
                        const std::string& super = "rw") {
  MountEntry m;
  m.fs_type = type;
  m.root = root;
  m.mount_point = point;
  m.super_options = super;
  return m;
}

std::vector<std::string> paths_of(const std::vector<CgroupFolder>& folders, bool v2) {
  std::vector<std::string> out;
  for (const CgroupFolder& f : folders) {
    if (f.v2 == v2) out.push_back(f.path);
  }
  return out;
}

TEST(MemoryLimits, CgroupFoldersOfV1AndV2HierarchiesInnermostFirst) {
  const std::vector<MountEntry> hybrid = {
      cgroup_mount("cgroup", "/", "/sys/fs/cgroup/cpu", "rw,cpu"),
      cgroup_mount("cgroup", "/", "/sys/fs/cgroup/memory", "rw,memory"),
      cgroup_mount("cgroup2", "/", "/sys/fs/cgroup/unified"),
  };
  const std::string self = "9:name=systemd:/\n4:memory:/process_api/82eb\n1:cpu:/\n0::/\n";
  auto no_memory_v2 = [](const std::string&) { return std::string("hugetlb\n"); };
  auto with_memory_v2 = [](const std::string&) { return std::string("cpuset cpu io memory pids\n"); };

  // This machine's layout: memory bound to v1; the v2 hierarchy offers no memory files.
  auto f = cgroup_memory_folders(self, hybrid, no_memory_v2);
  EXPECT_EQ(paths_of(f, false),
            (std::vector<std::string>{"/sys/fs/cgroup/memory/process_api/82eb", "/sys/fs/cgroup/memory/process_api",
                                      "/sys/fs/cgroup/memory"}));
  EXPECT_TRUE(paths_of(f, true).empty());

  // A pure v2 machine, nested slices.
  const std::vector<MountEntry> unified = {cgroup_mount("cgroup2", "/", "/sys/fs/cgroup")};
  f = cgroup_memory_folders("0::/user.slice/user-1000.slice/session-2.scope\n", unified, with_memory_v2);
  EXPECT_EQ(paths_of(f, true), (std::vector<std::string>{"/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope",
                                                         "/sys/fs/cgroup/user.slice/user-1000.slice",
                                                         "/sys/fs/cgroup/user.slice", "/sys/fs/cgroup"}));

  // A container whose mount shows only its own subtree (the mount's root is the cgroup).
  const std::vector<MountEntry> container = {cgroup_mount("cgroup2", "/docker/abc", "/sys/fs/cgroup")};
  f = cgroup_memory_folders("0::/docker/abc\n", container, with_memory_v2);
  EXPECT_EQ(paths_of(f, true), (std::vector<std::string>{"/sys/fs/cgroup"}));
  // A path outside the mounted subtree, or climbing out of the namespace, names no folder.
  EXPECT_TRUE(cgroup_memory_folders("0::/docker/abcd\n", container, with_memory_v2).empty());
  EXPECT_TRUE(cgroup_memory_folders("0::/../../init.scope\n", unified, with_memory_v2).empty());
  // No memory line, no cgroup mounts, garbage: nothing.
  EXPECT_TRUE(cgroup_memory_folders("1:cpu:/\n", hybrid, no_memory_v2).empty());
  EXPECT_TRUE(cgroup_memory_folders(self, {}, with_memory_v2).empty());
  EXPECT_TRUE(cgroup_memory_folders("nonsense\n::\n", unified, with_memory_v2).empty());
}

TEST(MemoryLimits, RoomIsTheLimitLessTheWorkingSet) {
  struct Case {
    const char* name;
    CgroupMemoryTexts texts;
    bool v2;
    std::optional<uint64_t> room;
  };
  const Case cases[] = {
      {"v2 without a limit", {"max\n", "max\n", "1000\n", ""}, true, std::nullopt},
      {"v2 max less usage", {"10000\n", "max\n", "4000\n", "anon 3000\n"}, true, 6000},
      {"v2 inactive file pages do not count",
       {"10000\n", "max\n", "4000\n", "file 3000\ninactive_file 2500\n"},
       true,
       8500},
      {"v2 high below max", {"10000\n", "6000\n", "4000\n", ""}, true, 2000},
      {"v2 usage above the limit", {"10000\n", "max\n", "12000\n", ""}, true, 0},
      {"v1 no limit (page-rounded 2^63 - 1)", {"9223372036854771712\n", "", "5000\n", ""}, false, std::nullopt},
      {"v1 limit less usage, hierarchical inactive file",
       {"8192\n", "", "6000\n", "inactive_file 10\ntotal_inactive_file 1000\n"},
       false,
       3192},
      {"v1 own inactive file when no total is given", {"8192\n", "", "6000\n", "inactive_file 1000\n"}, false, 3192},
      {"missing files", {"", "", "", ""}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cgroup_room(c.texts, c.v2), c.room);
  }
  EXPECT_EQ(meminfo_available("MemTotal:       24683624 kB\nMemFree:  1 kB\nMemAvailable:   23936872 kB\n"),
            uint64_t{23936872} * 1024);
  EXPECT_EQ(meminfo_available("MemTotal: 5 kB\n"), std::nullopt);
  EXPECT_EQ(status_kib_field("Name:\tvarnolt\nVmSize:\t  123456 kB\nVmData:\t 2048 kB\n", "VmData"),
            uint64_t{2048} * 1024);
  EXPECT_EQ(status_kib_field("VmSizeX:\t1 kB\n", "VmSize"), std::nullopt);
}

// Runs `fn` in a forked child and answers its exit status (its test result).
int in_child(const std::function<bool()>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn() ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(MemoryBudget, ResourceLimitsOfThisProcessLowerItsRoom) {
  const MemoryBudget free = memory_budget();
  ASSERT_NE(free.limit, MemoryLimitKind::kNone);  // /proc/meminfo at least
  EXPECT_GT(free.room_bytes, 0u);
  EXPECT_LT(free.room_bytes, UINT64_MAX);

  // An address-space (data) limit 256 MiB above what is mapped now leaves at most that
  // much, and each new thread takes its stack and arena from it.
  for (const auto& [resource, field, kind] : {std::tuple{RLIMIT_AS, "VmSize", MemoryLimitKind::kAddressSpace},
                                              std::tuple{RLIMIT_DATA, "VmData", MemoryLimitKind::kDataSize}}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(in_child([resource = resource, field = field, kind = kind] {
                std::ifstream in("/proc/self/status");
                std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                const uint64_t used = status_kib_field(status, field).value_or(0);
                const rlimit rl{used + (uint64_t{256} << 20), RLIM_INFINITY};
                if (::setrlimit(resource, &rl) != 0) return false;
                const MemoryBudget b = memory_budget();
                return b.limit == kind && b.room_bytes <= (uint64_t{256} << 20) &&
                       b.room_bytes > (uint64_t{200} << 20) && b.per_thread_bytes >= (uint64_t{64} << 20);
              }),
              0);
  }
}

}  // namespace
}  // namespace varnolt::platform::posix
