// Mounted file systems and their space, for the drive list and the storage breakdown:
// the kernel's mount table and swap list as text, disk labels, the removable flag of a
// block device, free space that never blocks on a dead network mount, and one-level folder
// listings. The tables are parsed in mounts.h.
// Threading: every function is safe from any thread. call_within() and probe_space() run
// the system call on a short-lived helper thread so a caller never waits past its time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace varnolt::platform {

// /proc/self/mountinfo and /proc/swaps (empty text when unreadable).
std::string read_mount_table();
std::string read_swap_table();

// Where snapshot tools keep their snapshots at the top of a mount (Snapper's ".snapshots",
// Timeshift's "timeshift" and "timeshift-btrfs"), in that order. Lexical: nothing is read.
std::vector<std::string> snapshot_folders(const std::string& mount_point);

// Disk labels: canonical device path ("/dev/sda1") → label, from /dev/disk/by-label.
std::map<std::string, std::string> disk_labels();
// The canonical form of a device path ("/dev/mapper/root" → "/dev/dm-0"), else the text.
std::string canonical_device(const std::string& device);
// True when the block device major:minor (or the disk it is a partition of) is removable.
bool block_device_removable(uint32_t major, uint32_t minor);

struct VolumeSpace {
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;  // all free blocks, not only those the caller may use
  bool read_only = false;
  // Files and folders on the volume (inodes in use), when the file system counts them.
  std::optional<uint64_t> used_entries;
};

enum class ProbeOutcome { kOk, kFailed, kTimedOut };

struct SpaceProbe {
  ProbeOutcome outcome = ProbeOutcome::kFailed;
  VolumeSpace space;
};

// Space queries that never keep a caller past its time-out. Each query runs on a helper
// thread; the caller waits until the deadline. Three rules keep a dead network mount cheap
// and a slow one visible:
//  1. A mount whose earlier query has not come back is answered kTimedOut at once, without
//     a second helper piling up behind the first.
//  2. A helper that comes back after its caller gave up still records its answer; a later
//     query that times out answers that late result when it is younger than `late_ttl`
//     (a slow but alive server shows its sizes, one refresh behind).
//  3. Helpers share the prober's state by reference count, so they may outlive the prober.
class SpaceProber {
 public:
  // nullopt: the query failed.
  using Query = std::function<std::optional<VolumeSpace>(const std::string& mount_point)>;
  explicit SpaceProber(Query query, std::chrono::milliseconds late_ttl = std::chrono::seconds(60));

  std::vector<SpaceProbe> probe(const std::vector<std::string>& mount_points, std::chrono::milliseconds timeout);
  // True while a helper for `mount_point` has not come back.
  bool pending(const std::string& mount_point) const;

 private:
  struct State;
  Query query_;
  std::chrono::milliseconds late_ttl_;
  std::shared_ptr<State> state_;
};

// statvfs of a mount point (nullopt when it fails).
std::optional<VolumeSpace> statvfs_space(const std::string& mount_point);

// When `path` is the root of a volume (a mount point; on Windows a drive, share or mounted-
// folder root), that volume's space, asked through probe_space() so a dead network volume
// answers nullopt after `timeout`; nullopt too when `path` is not a volume's root.
std::optional<VolumeSpace> volume_space_at_root(const std::string& path, std::chrono::milliseconds timeout);

// The process's prober over statvfs (stuck kernel calls are process-wide by nature).
std::vector<SpaceProbe> probe_space(const std::vector<std::string>& mount_points, std::chrono::milliseconds timeout);

// Runs `work` on a helper thread and waits at most `timeout` for it. nullopt on time-out;
// the helper then finishes on its own, writing only into state it shares with this call.
template <typename T>
std::optional<T> call_within(std::chrono::milliseconds timeout, std::function<T()> work);

// One entry directly inside a folder, links not followed.
struct ListedEntry {
  std::string name;
  bool is_dir = false;
  bool is_symlink = false;
  uint64_t size_bytes = 0;
};
// The entries of one folder (one level, no descent). Entries whose metadata cannot be read
// are left out. Fails with the mapped error when the folder cannot be opened or listed.
Result<std::vector<ListedEntry>> list_folder(const std::string& path);

// Logical bytes of every regular file below `path` (links never followed, other file
// systems never entered), at most `max_entries` entries looked at; a file counts its size.
// A tree nested deeper than folder_depth_limit() fails with too_deep_text(path, levels)
// and a period (invalid argument).
Result<uint64_t> tree_size(const std::string& path, uint64_t max_entries);

// --- drive letters and the system's own space users (Windows) -----------------------------
// On POSIX these answer "none" (an empty list, nullopt): Linux drives come from the mount
// table above, and its swap, Trash and temporary folders from their own tables.

enum class LogicalDriveType { kRemovable, kFixed, kNetwork, kOptical, kRamdisk, kUnknown };
struct LogicalDrive {
  std::string root;  // "C:\"
  LogicalDriveType type = LogicalDriveType::kUnknown;
  std::string label;        // the volume label; may be empty
  std::string file_system;  // "NTFS", "FAT32", ...; empty when the volume did not answer
  std::string remote;       // a network drive's "\\server\share"; empty otherwise
  bool read_only = false;
  bool system = false;    // the drive Windows runs from (%SystemDrive%)
  bool answered = false;  // false: the volume query failed or did not come back in time
};
// The drive letters in letter order. The label and file-system queries run on one helper
// thread per drive, all at once and under one deadline, so dead network drives answer
// `answered = false` after `timeout` in all instead of blocking.
std::vector<LogicalDrive> logical_drives(std::chrono::milliseconds timeout);

// Bytes and items in the Recycle Bin of the drive whose root is `root` ("C:\\"), as the
// shell reports them (negative counts read as 0). Failure: input-output whose message is
// "SHQueryRecycleBinW failed with code <signed decimal result code>". POSIX has no Recycle
// Bin (its Trash is read through trash.h): always not permitted.
struct BinUsage {
  uint64_t size_bytes = 0;
  uint64_t item_count = 0;
};
Result<BinUsage> recycle_bin_usage(const std::string& root);

// Whether System Restore is turned on, read from the registry (never changed); nullopt when
// the setting cannot be read.
std::optional<bool> system_restore_enabled();

// The system's temporary folders: the user's temporary folder and %SystemRoot%\Temp on
// Windows (those that exist); "/tmp" and "/var/tmp" on POSIX.
std::vector<std::string> system_temp_folders();

// --- implementation of the template ---------------------------------------------------------
namespace detail {
// Starts `fn` on a helper thread that owns a reference to its shared state.
void start_helper(std::function<void()> fn);
}  // namespace detail

template <typename T>
std::optional<T> call_within(std::chrono::milliseconds timeout, std::function<T()> work) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> value;
  };
  auto shared = std::make_shared<Shared>();
  detail::start_helper([shared, work = std::move(work)] {
    T v = work();
    std::lock_guard<std::mutex> l(shared->mu);
    shared->value = std::move(v);
    shared->cv.notify_all();
  });
  std::unique_lock<std::mutex> l(shared->mu);
  shared->cv.wait_for(l, timeout, [&] { return shared->value.has_value(); });
  return shared->value;
}

}  // namespace varnolt::platform
