// The Linux texts behind memory_budget() (memory.h), parsed without touching the system so
// tests can feed them: /proc/self/cgroup with the mount table gives this process's memory
// cgroup folders; each folder's limit, usage and statistics give its room; /proc/meminfo
// and /proc/self/status give the machine's available memory and the process's mappings.
// Internal to the posix platform layer. Threading: pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mounts.h"

namespace varnolt::platform::posix {

struct CgroupFolder {
  std::string path;  // a folder of the mounted hierarchy
  bool v2 = false;   // cgroup2 (memory.max, memory.current) or v1 (memory.limit_in_bytes, ...)
};

// The folders of this process's memory cgroup and of its ancestors, innermost first, up to
// and including the top of the mounted hierarchy: the cgroup2 path ("0::/a/b") when a
// cgroup2 mount offers the memory controller, and the v1 "memory" path when a v1 memory
// hierarchy is mounted. `controllers_of(folder)` answers a cgroup2 folder's
// cgroup.controllers text. Paths outside a mount's root (another namespace) are left out.
std::vector<CgroupFolder> cgroup_memory_folders(
    std::string_view proc_self_cgroup, const std::vector<MountEntry>& mounts,
    const std::function<std::string(const std::string& folder)>& controllers_of);

// The texts of one cgroup folder's memory files ("" for a file that is missing).
struct CgroupMemoryTexts {
  std::string limit;  // v2 memory.max, v1 memory.limit_in_bytes: a number or "max"
  std::string high;   // v2 memory.high (throttling starts there); "" for v1
  std::string usage;  // v2 memory.current, v1 memory.usage_in_bytes
  std::string stat;   // memory.stat
};
// The room the folder leaves: limit (the smaller of max and high) minus its working set
// (usage less inactive file pages, which the kernel reclaims before it kills anything).
// nullopt when the folder sets no limit (missing, "max", or v1's page-rounded 2^63 - 1).
std::optional<uint64_t> cgroup_room(const CgroupMemoryTexts& t, bool v2);

// MemAvailable of /proc/meminfo in bytes.
std::optional<uint64_t> meminfo_available(std::string_view meminfo);
// A "Key:   N kB" line of /proc/self/status (VmSize, VmData) in bytes.
std::optional<uint64_t> status_kib_field(std::string_view status, std::string_view key);

}  // namespace varnolt::platform::posix
