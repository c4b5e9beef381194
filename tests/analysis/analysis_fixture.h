// Small indexes for the analysis tests: records built through RawScan as the walker would,
// registered in a ScanState like a finished scan.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "scanner/raw_scan.h"
#include "scanner/scan_index.h"
#include "scanner/scan_registry.h"

namespace varnolt::analysis::testing {

inline scanner::FileRecord file_rec(uint64_t size, std::optional<int64_t> mtime = std::nullopt,
                                    std::optional<uint64_t> disk = std::nullopt, uint8_t flags = 0) {
  scanner::FileRecord r;
  r.size_bytes = size;
  if (mtime) r.modified_at_ms = *mtime;
  if (disk) {
    r.disk_size_bytes = *disk;
    r.flags |= scanner::record_flags::kDiskKnown;
  }
  r.flags |= flags;
  return r;
}

inline scanner::FolderRecord folder_rec(uint8_t flags = 0, std::optional<int64_t> mtime = std::nullopt) {
  scanner::FolderRecord r;
  r.flags = flags;
  if (mtime) r.modified_at_ms = *mtime;
  return r;
}

// Registers `raw` as the finished scan `id` (replacing nothing else: tests may hold two).
inline void register_scan(scanner::ScanState& state, const std::string& id, scanner::RawScan raw,
                          bool truncated = false, int64_t started_at_ms = 1000) {
  scanner::ScanEntry e;
  e.scan_id = id;
  e.root_path = raw.root_path();
  e.root_name = scanner::root_name_of(raw.root_path(), raw.style());
  e.truncated = truncated;
  e.started_at_ms = started_at_ms;
  e.index = std::make_shared<SharedGuarded<scanner::ScanIndex>>(scanner::kIndexPoisonedText,
                                                                 scanner::ScanIndex::build(std::move(raw)));
  auto reg = state.registry.lock();
  (*reg.value())[id] = std::move(e);
}

// A registry entry without index (a cancelled scan).
inline void register_without_index(scanner::ScanState& state, const std::string& id) {
  scanner::ScanEntry e;
  e.scan_id = id;
  auto reg = state.registry.lock();
  (*reg.value())[id] = std::move(e);
}

inline void remove_path(scanner::ScanState& state, const std::string& id, const std::string& path) {
  auto h = scanner::write_scan(state, id);
  h->index().remove_path(path);
}

}  // namespace varnolt::analysis::testing
