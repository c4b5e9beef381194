// The machine's drives and, for one drive, the space a folder scan does not show: Trash or
// Recycle Bin, snapshots or System Restore, hibernation, swap or paging files and the
// system temporary folders. On Windows a drive is a drive letter ("C:", root "C:\"); the
// system drive is the one %SystemDrive% names. On Linux a drive is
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
#include "core/path_style.h"
#include "platform/fs.h"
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

// Volume-information queries of the drive letters wait at most this long in all.
inline constexpr std::chrono::milliseconds kVolumeTimeout{2000};

// Metadata of `path`, links not followed; the platform's error mapped to its kind.
Result<platform::EntryStat> stat_entry(const std::string& path);

// What the breakdown of a drive letter reads; tests replace parts of it.
struct VolumeInspector {
  std::function<Result<platform::BinUsage>(const std::string& root)> recycle_bin = platform::recycle_bin_usage;
  std::function<Result<platform::EntryStat>(const std::string& path)> stat = stat_entry;
  std::function<Result<std::vector<platform::ListedEntry>>(const std::string& path)> list = platform::list_folder;
};

// The value of %SystemDrive% (else %SYSTEMDRIVE%), read once per process; nullopt when unset.
std::optional<std::string> system_drive_variable();

// Everything list_drives reads from the system; tests replace parts of it.
struct DriveSources {
  // kWindows: drives are the drive letters below; kPosix: the mounts of the mount table.
  PathStyle style = kNativePathStyle;
  std::function<std::vector<platform::LogicalDrive>()> logical_drives = [] {
    return platform::logical_drives(kVolumeTimeout);
  };
  std::function<std::optional<std::string>()> system_drive = system_drive_variable;
  VolumeInspector inspect;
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

// Linux drives are named by their mount points, so its text names one (not a drive letter).
inline constexpr const char* kBadDriveIdText = "driveId must be the mount point of a listed drive, such as /.";
inline constexpr const char* kBadDriveLetterText = "driveId must be a drive letter such as C:.";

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
  // The Linux cards (journal, package caches, container storage, Flatpak and Snap): their
  // folders are looked for below `system_root` ("" for the real system) and kept when
  // `on_this_mount` says they lie on this mount. Each card, and the temporary folders,
  // are measured through their subfolders within `card_budget`.
  bool linux_cards = false;
  std::string system_root;
  std::function<bool(const std::string&)> on_this_mount = [](const std::string&) { return true; };
  std::chrono::milliseconds card_budget{2000};
};
// The items, in order: Trash, snapshots, hibernation, swap, then (system drive) temp files,
// then the Linux cards whose folders exist here. A card measured past its budget has the
// status "partial" and its size is a floor.
std::vector<BreakdownItem> breakdown_items(const BreakdownContext& ctx);

// The system temporary folders measured through their subfolders (linux_cards.cpp); absent
// when none of them can be opened.
std::optional<BreakdownItem> temp_folders_item(const BreakdownContext& ctx);
// The Linux cards whose folders exist below ctx.system_root on this mount, in order.
std::vector<BreakdownItem> linux_card_items(const BreakdownContext& ctx);

// The space fields of `d` from its probe: total, free, used (saturating) and read-only when the
// probe answered; otherwise the drive is disconnected and its sizes stay 0.
void apply_space(Drive& d, const platform::SpaceProbe& probe);

// --- drive letters -------------------------------------------------------------------------
// The record of one drive letter: id "C:", path "C:\", "<label> (C:)" or "Local Disk (C:)";
// disconnected when the volume or its space did not answer (sizes then 0, file system
// "unknown"). `system_drive` is compared without regard to ASCII case.
Drive make_letter_drive(const platform::LogicalDrive& d, const platform::SpaceProbe& probe,
                        const std::optional<std::string>& system_drive);

// The drive letter a driveId names, as "C:": blank or absent → `system_drive`, else "C:";
// white space and trailing slashes and backslashes trimmed, the letter upper-cased.
// Fails with kBadDriveLetterText unless what is left is one ASCII letter and a colon.
Result<std::string> drive_letter_of(const std::optional<std::string>& drive_id,
                                    const std::optional<std::string>& system_drive);

// The items of the drive whose root is `root` ("C:\"), in order: Recycle Bin, System
// Restore, hibernation file, virtual memory, then (system drive, when root\Windows\Temp
// can be listed) the system temporary files.
std::vector<BreakdownItem> letter_breakdown_items(const std::string& root, bool is_system_drive,
                                                  const VolumeInspector& inspect);

// Fails only with kBadDriveIdText (a driveId that is not the mount point of a listed drive;
// with drive letters, kBadDriveLetterText: a driveId that is not a drive letter).
Result<StorageBreakdown> storage_breakdown(const std::optional<std::string>& drive_id,
                                           const DriveSources& sources = system_drive_sources());

}  // namespace varnolt::analysis
