// Linux side of memory.h: madvise(MADV_HUGEPAGE) on the page-aligned middle of a buffer
// (errors ignored on purpose: the advice is an optimisation), glibc's malloc_trim, and the
// memory budget read from the cgroup files, the resource limits and /proc (memory_limits.h
// parses the texts).
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/memory.h"
#include "platform/posix/memory_limits.h"
#include "platform/volumes.h"

namespace varnolt::platform {

void advise_huge_pages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void release_free_memory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

namespace posix {

namespace {

std::optional<uint64_t> parse_u64(std::string_view s) {
  s = s.substr(0, s.find_first_of(" \t\n"));
  uint64_t v = 0;
  if (s.empty() || std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) return std::nullopt;
  return v;
}

// The value of the line "key value" of a memory.stat text.
std::optional<uint64_t> stat_value(std::string_view stat, std::string_view key) {
  size_t pos = 0;
  while (pos < stat.size()) {
    size_t end = stat.find('\n', pos);
    if (end == std::string_view::npos) end = stat.size();
    std::string_view line = stat.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ') {
      return parse_u64(line.substr(key.size() + 1));
    }
  }
  return std::nullopt;
}

// A limit text: a number, or nothing for "max", a missing file and v1's "no limit" value
// (2^63 - 1 rounded down to a page: anything from 2^62 up is taken as no limit).
std::optional<uint64_t> limit_value(std::string_view text) {
  auto v = parse_u64(text);
  if (!v || *v >= (uint64_t{1} << 62)) return std::nullopt;
  return v;
}

}  // namespace

namespace {

bool has_option(std::string_view options, std::string_view option) {
  size_t i = 0;
  while (i < options.size()) {
    size_t end = options.find_first_of(", \t\n", i);
    if (end == std::string_view::npos) end = options.size();
    if (options.substr(i, end - i) == option) return true;
    i = end + 1;
  }
  return false;
}

std::optional<std::string> cgroup_path(std::string_view text, bool v2) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t c1 = line.find(':');
    const size_t c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
    if (c2 == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, c1), controllers = line.substr(c1 + 1, c2 - c1 - 1);
    const std::string_view path = line.substr(c2 + 1);
    if (path.empty() || path[0] != '/') continue;
    if (v2 ? (id == "0" && controllers.empty()) : has_option(controllers, "memory")) return std::string(path);
  }
  return std::nullopt;
}

std::optional<std::string> folder_under(const std::string& mount_point, const std::string& mount_root,
                                        const std::string& path) {
  std::string_view rest = path;
  if (mount_root != "/") {
    if (rest.substr(0, mount_root.size()) != mount_root) return std::nullopt;
    rest.remove_prefix(mount_root.size());
    if (!rest.empty() && rest[0] != '/') return std::nullopt;  // "/ab" is not below "/a"
  }
  while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  // "/.." components mean a cgroup outside this namespace's view.
  for (size_t i = 0; i < rest.size();) {
    size_t end = rest.find('/', i);
    if (end == std::string_view::npos) end = rest.size();
    if (rest.substr(i, end - i) == "..") return std::nullopt;
    i = end + 1;
  }
  if (rest.empty()) return mount_point;
  return mount_point + (mount_point.back() == '/' ? "" : "/") + std::string(rest);
}

std::vector<std::string> up_to(const std::string& folder, const std::string& top) {
  std::vector<std::string> out{folder};
  std::string f = folder;
  while (f.size() > top.size()) {
    const size_t cut = f.rfind('/');
    if (cut == std::string::npos) break;
    f.resize(std::max(cut, top.size()));
    out.push_back(f);
  }
  return out;
}

}  // namespace

std::vector<CgroupFolder> cgroup_memory_folders(
    std::string_view proc_self_cgroup, const std::vector<MountEntry>& mounts,
    const std::function<std::string(const std::string& folder)>& controllers_of) {
  std::vector<CgroupFolder> out;
  for (const bool v2 : {true, false}) {
    const auto path = cgroup_path(proc_self_cgroup, v2);
    if (!path) continue;
    for (const MountEntry& m : mounts) {
      const bool wanted = v2 ? m.fs_type == "cgroup2" : m.fs_type == "cgroup" && has_option(m.super_options, "memory");
      if (!wanted) continue;
      const auto folder = folder_under(m.mount_point, m.root, *path);
      if (!folder) continue;
      // A cgroup2 hierarchy whose memory controller is bound to a v1 hierarchy has no
      // memory files; the v1 line then names the limits.
      if (v2 && !has_option(controllers_of(m.mount_point), "memory")) break;
      for (std::string& f : up_to(*folder, m.mount_point)) out.push_back({std::move(f), v2});
      break;
    }
  }
  return out;
}

std::optional<uint64_t> cgroup_room(const CgroupMemoryTexts& t, bool v2) {
  auto limit = limit_value(t.limit);
  if (v2) {
    if (auto high = limit_value(t.high); high && (!limit || *high < *limit)) limit = high;
  }
  if (!limit) return std::nullopt;
  uint64_t used = parse_u64(t.usage).value_or(0);
  // Inactive file pages are dropped before the kernel runs out; v1 reports them for the
  // whole subtree as total_inactive_file.
  auto cache = v2 ? stat_value(t.stat, "inactive_file") : stat_value(t.stat, "total_inactive_file");
  if (!cache && !v2) cache = stat_value(t.stat, "inactive_file");
  const uint64_t reclaimable = cache.value_or(0);
  used = used > reclaimable ? used - reclaimable : 0;
  return *limit > used ? *limit - used : 0;
}

std::optional<uint64_t> meminfo_available(std::string_view meminfo) {
  return status_kib_field(meminfo, "MemAvailable");
}

std::optional<uint64_t> status_kib_field(std::string_view status, std::string_view key) {
  size_t pos = 0;
  while (pos < status.size()) {
    size_t end = status.find('\n', pos);
    if (end == std::string_view::npos) end = status.size();
    std::string_view line = status.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
    line.remove_prefix(key.size() + 1);
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
    auto kib = parse_u64(line);
    if (!kib) return std::nullopt;
    return *kib * 1024;
  }
  return std::nullopt;
}

}  // namespace posix

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// glibc gives each thread that allocates an arena of its own, reserving 64 MiB of address
// space up front (twice the largest mmap threshold); only touched pages become memory.
constexpr uint64_t kArenaReserveBytes = uint64_t{64} << 20;

uint64_t thread_stack_bytes() {
  pthread_attr_t attr;
  size_t stack = 8u << 20;
  if (::pthread_attr_init(&attr) == 0) {
    ::pthread_attr_getstacksize(&attr, &stack);
    ::pthread_attr_destroy(&attr);
  }
  return stack;
}

}  // namespace

MemoryBudget memory_budget() {
  MemoryBudget b;
  auto consider = [&](std::optional<uint64_t> room, MemoryLimitKind kind) {
    if (room && *room < b.room_bytes) {
      b.room_bytes = *room;
      b.limit = kind;
    }
  };
  consider(posix::meminfo_available(slurp("/proc/meminfo")), MemoryLimitKind::kMachine);

  const std::string status = slurp("/proc/self/status");
  auto rlimit_room = [&](int resource, std::string_view field) -> std::optional<uint64_t> {
    struct rlimit rl {};
    if (::getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return std::nullopt;
    const uint64_t used = posix::status_kib_field(status, field).value_or(0);
    return rl.rlim_cur > used ? rl.rlim_cur - used : 0;
  };
  consider(rlimit_room(RLIMIT_AS, "VmSize"), MemoryLimitKind::kAddressSpace);
  consider(rlimit_room(RLIMIT_DATA, "VmData"), MemoryLimitKind::kDataSize);

  const auto folders =
      posix::cgroup_memory_folders(slurp("/proc/self/cgroup"), parse_mountinfo(read_mount_table()),
                                   [](const std::string& f) { return slurp(f + "/cgroup.controllers"); });
  for (const posix::CgroupFolder& f : folders) {
    posix::CgroupMemoryTexts t;
    t.limit = slurp(f.path + (f.v2 ? "/memory.max" : "/memory.limit_in_bytes"));
    if (f.v2) t.high = slurp(f.path + "/memory.high");
    t.usage = slurp(f.path + (f.v2 ? "/memory.current" : "/memory.usage_in_bytes"));
    t.stat = slurp(f.path + "/memory.stat");
    consider(posix::cgroup_room(t, f.v2), MemoryLimitKind::kControlGroup);
  }
  if (b.limit == MemoryLimitKind::kAddressSpace || b.limit == MemoryLimitKind::kDataSize) {
    b.per_thread_bytes = thread_stack_bytes() + kArenaReserveBytes;
  }
  return b;
}

}  // namespace varnolt::platform
