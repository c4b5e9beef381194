// The kernel's tables of mounted file systems and of swap space, as records: the mount
// table is parsed by libmount (util-linux), the swap list line by line. Parsing is pure so
// it is tested on text; reading goes through volumes.h's read_mount_table/read_swap_table.
// Threading: safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt::platform {

// One line of /proc/self/mountinfo (octal escapes such as "\040" decoded).
struct MountEntry {
  uint32_t major = 0;
  uint32_t minor = 0;
  std::string root;  // the mounted subtree of the file system
  std::string mount_point;
  std::string mount_options;  // the per-mount options ("rw,relatime")
  std::string fs_type;        // "ext4", "nfs4", "fuse.sshfs"
  std::string source;         // "/dev/sda1", "srv:/export"
  std::string super_options;  // the file system's options ("rw,memory" for a v1 memory cgroup)
};
// The entries of mountinfo text, in table order; lines that are not mountinfo are skipped.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// A swap file of /proc/swaps (partitions are left out).
struct SwapFile {
  std::string path;
  uint64_t size_bytes = 0;  // as the kernel reports it (KiB × 1024)
};
// The swap files of /proc/swaps text (the first line is its header).
std::vector<SwapFile> parse_swaps(std::string_view text);

}  // namespace varnolt::platform
