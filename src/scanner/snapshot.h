// Scan snapshots: a finished scan's summary and index records in one compact, versioned,
// checksummed file, so that a scan can be reopened after it left memory or after a restart.
// The file keeps only what rebuilding the index needs (records with parent indexes, names,
// sizes, times, flags; the root; the scan's summary and errors); ScanIndex::build() does the
// rest. Nothing here knows of JSON, settings or the database.
// Threading: the codec is pure; SnapshotFolder calls may run on any thread, and the caller
// keeps two writers of one scan id apart (one scan job at a time does that).
//
// File layout (little-endian):
//   0  magic "VRNSNAP\x1a"      8 bytes
//   8  format version          u32 (kSnapshotFormat)
//  12  reserved                u32, 0
//  16  payload bytes           u64 (uncompressed)
//  24  compressed bytes        u64 (the zstd frame that follows)
//  32  checksum                u64: FNV-1a 64 over bytes 0..31 and the frame
//  40  zstd frame (with its own content checksum) holding the payload streams
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "scanner/scan_registry.h"

namespace varnolt::scanner {

// Format 2 adds the scan root's device and every record's inode (actions compare them with
// the item they hold); format 1 files still load, their identities unrecorded (0).
inline constexpr uint32_t kSnapshotFormat = 2;
inline constexpr uint32_t kOldestSnapshotFormat = 1;
inline constexpr std::string_view kSnapshotExtension = ".vsnap";
inline constexpr size_t kSnapshotHeaderBytes = 40;

// What a snapshot may hold. A file past any of these is refused before the allocation it
// would cause; a scan's own snapshot never comes near them (encode_snapshot cuts the error
// list and its texts to them). Measured: a payload takes 20 to 35 bytes per entry; it is
// 2 to 4.4 times its frame for real trees (a synthetic tree, /usr), 20 times for 2 000
// copies of one package folder, 58 times for a folder of a million empty, sequentially
// named files of one date, at 2.7 entries per compressed byte; hand-made frames of
// repeated bytes expand tens of thousands of times.
//   payload: at most 8 GiB (some 250 million entries), and at most 1 024 times the frame
//   plus 1 MiB (room for names with a long common prefix);
inline constexpr uint64_t kMaxSnapshotPayloadBytes = uint64_t{8} << 30;
inline constexpr uint64_t kMaxSnapshotExpansion = 1024;
inline constexpr uint64_t kSnapshotExpansionAllowance = uint64_t{1} << 20;
//   records (folders and files): at most 16 per byte of the frame plus 100 000;
inline constexpr uint64_t kMaxSnapshotRecordsPerByte = 16;
inline constexpr uint64_t kSnapshotRecordAllowance = 100'000;
//   the file: the largest payload stored without compression, plus the frame's overhead;
inline constexpr uint64_t kMaxSnapshotFileBytes =
    kSnapshotHeaderBytes + kMaxSnapshotPayloadBytes + (kMaxSnapshotPayloadBytes >> 7) + 4096;
//   a name: one component of at most 255 bytes (Linux) or 255 UTF-16 units (Windows, and
//   NTFS, exFAT or SMB volumes mounted on Linux: up to 765 bytes of UTF-8);
inline constexpr size_t kMaxSnapshotNameUnits = 255;
//   the recorded errors: at most a million, each path and message at most 64 KiB; the root
//   path at most 64 KiB too (a scan root longer than 32 767 UTF-16 units is refused anyway).
inline constexpr uint64_t kMaxSnapshotErrors = 1'000'000;
inline constexpr size_t kMaxSnapshotTextBytes = 65536;

// True for a name a scan can record (see kMaxSnapshotNameUnits).
bool snapshot_name_fits(std::string_view name);

// The file bytes for `entry` and its index (the entry's own index pointer is not read).
// Removed records are left out, as after a rescan; errors past kMaxSnapshotErrors are left
// out and longer error texts cut to kMaxSnapshotTextBytes.
std::string encode_snapshot(const ScanEntry& entry, const ScanIndex& index);

// The most memory encode_snapshot() holds at once for an index of these counts, beyond the
// index itself (the scan's memory guard plans with it): its streams (names and at most
// about 24 bytes of numbers per record) grow by doubling, and the payload they are joined
// into and the compressed frame each hold them once more.
constexpr uint64_t snapshot_encode_bytes(uint64_t folders, uint64_t files, uint64_t name_bytes) {
  return 3 * (name_bytes + 24 * (folders + files)) + 4 * folders;
}

// The entry back, its index rebuilt, `from_snapshot` set. Every fault is a refusal, never a
// crash: input-output errors at `path` with one of
//   "The scan snapshot is truncated."
//   "The file is not a Varnolt scan snapshot."
//   "The scan snapshot was written in another format (version N); rescan the folder."
//   "The scan snapshot is damaged (checksum mismatch); rescan the folder."
//   "The scan snapshot is damaged (<what>); rescan the folder."
// Every bound above is checked before the memory it governs is allocated.
Result<ScanEntry> decode_snapshot(std::string_view bytes, const std::string& path = "scan snapshot");

// The snapshot files of one folder (`<data folder>/snapshots`), named `<scan id>.vsnap`.
class SnapshotFolder {
 public:
  explicit SnapshotFolder(std::string folder) : folder_(std::move(folder)) {}
  const std::string& folder() const { return folder_; }
  std::string path_of(std::string_view scan_id) const;

  // Creates the folder when missing and writes the file durably (temporary + rename). A scan
  // whose payload would exceed kMaxSnapshotPayloadBytes is not written (invalid "The scan
  // holds more than a snapshot can keep (8 GiB of records).").
  Status save(const ScanEntry& entry, const ScanIndex& index) const;
  // A snapshot is stored: `<id>.vsnap` is a regular file (never a link, folder or FIFO) of
  // at most kMaxSnapshotFileBytes that starts like a snapshot (the usage() rule).
  bool exists(std::string_view scan_id) const;
  // Reads and decodes; the entry's scan id must equal `scan_id` (a renamed file is refused).
  // A missing file is not found "No snapshot of scan <id> is stored."; the file is never
  // followed through a link nor waited for, and only a regular file is read:
  //   anything else  → input-output "The scan snapshot is not a regular file; it was not read."
  //   too large      → input-output "The scan snapshot is larger than any scan could produce; rescan the folder."
  //   more memory than the process has left (platform::memory_budget) for the file, its
  //   payload and the rebuilt index → input-output "Reopening this scan needs about N MiB,
  //   more memory than is free now; close other programs or rescan the folder."
  // The header is checked before the rest is read, so a file of another kind or with
  // impossible sizes costs 40 bytes of reading.
  Result<ScanEntry> load(std::string_view scan_id) const;

  // The snapshots stored: regular files named `<id>.vsnap` of at most kMaxSnapshotFileBytes
  // that start like a snapshot (of this format or another).
  struct Usage {
    uint64_t count = 0;
    uint64_t total_bytes = 0;
  };
  Result<Usage> usage() const;
  // Retention over the regular `*.vsnap` files (other entries are left alone). A file goes
  // when its scan id is not in `keep_ids` or when it is no snapshot (too large to be read,
  // or not starting like one; one of another format version stays). Then, while the kept
  // ones exceed `max_total_bytes`: first each that exceeds it alone, then the oldest (order
  // of `keep_ids`: newest first); the newest stays when it is the scan just saved.
  // Leftover temporary files go when `sweep_partial` (only at start-up: a write may be
  // running later). Returns the number of files removed.
  struct PruneOptions {
    bool sweep_partial = false;
    bool newest_just_saved = false;  // keep_ids[0] was saved just now
  };
  Result<uint64_t> prune(const std::vector<std::string>& keep_ids, uint64_t max_total_bytes,
                         const PruneOptions& options) const;
  // Removes every `*.vsnap` and temporary file of the folder, whatever its size; an entry of
  // such a name that is a link, FIFO, socket or device is removed itself (what a link points
  // to is never touched); a folder of such a name is not a snapshot and stays. The folder
  // stays. Returns the number of entries removed.
  Result<uint64_t> remove_all() const;

 private:
  std::string folder_;
};

}  // namespace varnolt::scanner
