// Linux side of volumes.h: the kernel's tables, disk labels, the removable flag and
// statvfs. The helper threads that keep a dead network mount from blocking are in
// volumes_common.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "platform/volumes.h"

namespace varnolt::platform {

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, the same as
// an empty file.
std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "\x20"-style escapes of udev's by-label names.
std::string unescape_udev(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a backslash, an x and two hex digits are decoded, so "My\x20Disk" becomes "My Disk"; i
    // + 3 < size ensures both digits exist, and any other backslash is copied as is.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string read_mount_table() { return slurp("/proc/self/mountinfo"); }
std::string read_swap_table() { return slurp("/proc/swaps"); }

std::vector<std::string> snapshot_folders(const std::string& mount_point) {
  return {join_path(mount_point, ".snapshots"), join_path(mount_point, "timeshift"),
          join_path(mount_point, "timeshift-btrfs")};
}

// Resolves links, such as the by-label entries, to the path they lead to; when that fails the text
// is answered unchanged.
std::string canonical_device(const std::string& device) {
  char buf[PATH_MAX];
  if (::realpath(device.c_str(), buf)) return buf;
  return device;
}

std::map<std::string, std::string> disk_labels() {
  std::map<std::string, std::string> out;
  const std::string dir = "/dev/disk/by-label";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    // Skips "." and "..", and with them any other name that starts with a dot.
    if (e->d_name[0] == '.') continue;
    // Keyed by the resolved device path, with the decoded label as the value.
    out[canonical_device(dir + "/" + e->d_name)] = unescape_udev(e->d_name);
  }
  ::closedir(d);
  return out;
}

bool block_device_removable(uint32_t major, uint32_t minor) {
  const std::string base = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  // The device's own removable file is read first, then its parent's; the first nonempty one
  // decides, and when neither answers the device counts as fixed.
  for (const std::string& p : {base + "/removable", base + "/../removable"}) {
    std::string v = slurp(p.c_str());
    if (!v.empty()) return v[0] == '1';
  }
  return false;
}

std::optional<VolumeSpace> statvfs_space(const std::string& mount_point) {
  struct statvfs v{};
  if (::statvfs(mount_point.c_str(), &v) != 0) return std::nullopt;
  // f_frsize is the unit of the block counts, and 0 falls back to f_bsize; for example, 1000
  // blocks of 4096 bytes give 4,096,000 total bytes.
  const uint64_t unit = v.f_frsize ? v.f_frsize : v.f_bsize;
  VolumeSpace s;
  s.total_bytes = static_cast<uint64_t>(v.f_blocks) * unit;
  s.free_bytes = static_cast<uint64_t>(v.f_bfree) * unit;
  s.read_only = (v.f_flag & ST_RDONLY) != 0;
  // File systems without a fixed inode table (btrfs) report no inodes at all.
  if (v.f_files > 0 && v.f_files >= v.f_ffree) s.used_entries = static_cast<uint64_t>(v.f_files - v.f_ffree);
  return s;
}

std::optional<VolumeSpace> volume_space_at_root(const std::string& path, std::chrono::milliseconds timeout) {
  EntryStat st;
  // Only a folder that is a mount root, or / itself, is probed; anything else answers nothing.
  if (stat_path(path, st) != 0 || st.type != EntryType::kDirectory || !(st.mount_root || path == "/")) {
    return std::nullopt;
  }
  // The one-path list is probed within the timeout; any outcome other than kOk answers nothing.
  const SpaceProbe probe = probe_space({path}, timeout)[0];
  if (probe.outcome != ProbeOutcome::kOk) return std::nullopt;
  return probe.space;
}

// Logical drives, the Recycle Bin and System Restore have no counterpart here, so these answer
// empty, an error or unknown.
std::vector<LogicalDrive> logical_drives(std::chrono::milliseconds) { return {}; }
Result<BinUsage> recycle_bin_usage(const std::string&) {
  return Error::not_permitted("This system has no Recycle Bin; its Trash folders are read instead.");
}
std::optional<bool> system_restore_enabled() { return std::nullopt; }
std::vector<std::string> system_temp_folders() { return {"/tmp", "/var/tmp"}; }

}  // namespace varnolt::platform
