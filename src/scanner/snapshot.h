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
// A payload larger than this is refused before it is decompressed (a 1 000 000-entry scan
// needs well under a tenth of it).
inline constexpr uint64_t kMaxSnapshotPayloadBytes = uint64_t{1} << 30;

// The file bytes for `entry` and its index (the entry's own index pointer is not read).
// Removed records are left out, as after a rescan.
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
Result<ScanEntry> decode_snapshot(std::string_view bytes, const std::string& path = "scan snapshot");

// The snapshot files of one folder (`<data folder>/snapshots`), named `<scan id>.vsnap`.
class SnapshotFolder {
 public:
  explicit SnapshotFolder(std::string folder) : folder_(std::move(folder)) {}
  const std::string& folder() const { return folder_; }
  std::string path_of(std::string_view scan_id) const;

  // Creates the folder when missing and writes the file durably (temporary + rename).
  Status save(const ScanEntry& entry, const ScanIndex& index) const;
  bool exists(std::string_view scan_id) const;
  // Reads and decodes; the entry's scan id must equal `scan_id` (a renamed file is refused).
  // A missing file is not found "No snapshot of scan <id> is stored.".
  Result<ScanEntry> load(std::string_view scan_id) const;

  struct Usage {
    uint64_t count = 0;
    uint64_t total_bytes = 0;
  };
  Result<Usage> usage() const;
  // Retention: removes every snapshot whose scan id is not in `keep_ids`, then the oldest
  // kept ones (order of `keep_ids`: newest first) while the total exceeds `max_total_bytes`,
  // and leftover temporary files when `sweep_partial` (only at start-up: a write may be
  // running later). Returns the number of files removed.
  Result<uint64_t> prune(const std::vector<std::string>& keep_ids, uint64_t max_total_bytes,
                         bool sweep_partial = false) const;
  // Removes every snapshot (and temporary) file; the folder stays. Returns the number removed.
  Result<uint64_t> remove_all() const;

 private:
  std::string folder_;
};

}  // namespace varnolt::scanner
