// The machine's drives and, for one drive, the space a folder scan does not show: Trash,
// snapshots, hibernation, swap files and the system temporary folders. On Linux a drive is
// a mounted real file system (block device, network file system, or tmpfs as a ramdisk);
// its id and path are its mount point, the file system mounted at "/" is the system drive
// and comes first. Nothing here walks a tree (except a Trash folder without a size cache)
// or changes anything, and a dead network mount never blocks: its space query times out.
// The mount and swap tables are parsed by the platform layer (platform/mounts.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/categories.h"
#include "core/error.h"
#include "platform/mounts.h"
#include "platform/volumes.h"

namespace varnolt::analysis {

// Mount-table records and their parser (libmount) live in the platform layer.
using platform::MountEntry;
using platform::parse_mountinfo;

enum class DriveKind { kRemovable, kFixed, kNetwork, kOptical, kRamdisk, kUnknown };
std::string_view drive_kind_text(DriveKind k);  // "removable", "fixed", ...

// nfs, nfs4, cifs, smb3, smbfs, sshfs, 9p, afs, ceph, glusterfs, ... and fuse network types.
bool is_network_fs(std::string_view fs_type);

struct DriveCandidate {
  MountEntry mount;
  DriveKind kind = DriveKind::kUnknown;
};
// Which mounts are drives, in answer order ("/" first, then by mount point): every mount
// at "/", block-device mounts (not squashfs images, not file bind mounts shadowed by a
// whole-file-system mount of the same device), network mounts, and tmpfs/ramfs outside the
// system's own trees (/dev, /run, /sys, /proc). A mount point mounted over keeps only its
// top mount. `removable(major, minor)` tells removable block devices apart.
std::vector<DriveCandidate> select_drives(const std::vector<MountEntry>& mounts,
                                          const std::function<bool(uint32_t, uint32_t)>& removable);

struct Drive {
  std::string id;    // the mount point
  std::string name;  // "<label> (<id>)", network "<source> (<id>)", "RAM Disk (<id>)", "Local Disk (<id>)"
  std::string path;  // the mount point
  DriveKind kind = DriveKind::kUnknown;
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;
  uint64_t used_bytes = 0;
  std::string file_system;
  bool is_system_drive = false;
  bool is_read_only = false;
  bool is_disconnected = false;
};
Drive make_drive(const DriveCandidate& c, const platform::SpaceProbe& probe,
                 const std::map<std::string, std::string>& labels);

// Space queries wait at most this long, so a dead network mount cannot stall the list.
inline constexpr std::chrono::milliseconds kSpaceTimeout{30};

// Everything list_drives reads from the system; tests replace parts of it.
struct DriveSources {
  std::function<std::string()> mount_table = platform::read_mount_table;
  std::function<std::vector<platform::SpaceProbe>(const std::vector<std::string>&)> probe =
      [](const std::vector<std::string>& m) { return platform::probe_space(m, kSpaceTimeout); };
  std::function<std::map<std::string, std::string>()> labels = platform::disk_labels;
  std::function<bool(uint32_t, uint32_t)> removable = platform::block_device_removable;
  std::function<bool(const std::string&)> is_folder;  // bind-mounted files are not drives
};
DriveSources system_drive_sources();

// Never fails: a drive whose space query fails or times out is listed disconnected.
std::vector<Drive> list_drives(const DriveSources& sources = system_drive_sources());

// --- storage breakdown ----------------------------------------------------------------------
struct BreakdownItem {
  std::string id;
  std::string name;
  Category category = Category::kOther;
  std::optional<uint64_t> size_bytes;
  std::optional<uint64_t> item_count;
  std::string status;  // "measured", "inaccessible", "not-configured", "unsupported"
  std::optional<std::string> path;
  std::string description;
  std::string actionable_explanation;
  bool is_system_protected = false;
};

struct StorageBreakdown {
  std::string drive_id;
  std::string drive_path;
  int64_t measured_at_ms = 0;
  uint64_t total_drive_bytes = 0;
  uint64_t free_drive_bytes = 0;
  std::vector<BreakdownItem> items;
  std::vector<std::string> notes;
};

// Drives are named by their mount points here, so the text names one (not a drive letter).
inline constexpr const char* kBadDriveIdText = "driveId must be the mount point of a listed drive, such as /.";

// Trims white space and trailing separators ("/" stays "/"); blank → "/".
std::string normalise_drive_id(std::string_view text);

// Swap-table records and their parser live in the platform layer.
using platform::parse_swaps;
using platform::SwapFile;

// The mount point among `mount_points` that holds `path` (longest component prefix).
std::optional<std::string> mount_of(std::string_view path, const std::vector<std::string>& mount_points);

// What the breakdown of one mount looks at.
struct BreakdownContext {
  std::string mount_point;
  bool is_system_drive = false;
  bool reachable = true;                   // false: the space query failed or timed out
  std::vector<std::string> trash_folders;  // candidate Trash folders on this mount, in order
  std::vector<SwapFile> swap_files;        // swap files on this mount
  std::vector<std::string> temp_folders;   // system drive only: /tmp, /var/tmp
};
// The items, in order: Trash, snapshots, hibernation, swap, then (system drive) temp files.
std::vector<BreakdownItem> breakdown_items(const BreakdownContext& ctx);

// Fails only with kBadDriveIdText (a driveId that is not the mount point of a listed drive).
Result<StorageBreakdown> storage_breakdown(const std::optional<std::string>& drive_id,
                                           const DriveSources& sources = system_drive_sources());

}  // namespace varnolt::analysis
