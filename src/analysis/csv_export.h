// CSV text of a finished scan in four shapes (every file, large files, duplicate copies,
// storage per user profile), handed to a sink in blocks of about 1 MiB (a download streams
// it) or gathered into one string: UTF-8 (names
// that are not valid UTF-8 get U+FFFD), "," separators, LF line ends, every text field in
// double quotes with inner quotes doubled, numbers bare, a missing number empty.
// Threading: runs under the scan's read lock, taken and released here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "scanner/scan_registry.h"

namespace varnolt::analysis {

enum class CsvShape { kAllFiles, kLargeFiles, kDuplicates, kUserAttribution };
// "all-files", "large-files", "duplicates", "user-attribution" (exact, case-sensitive).
std::optional<CsvShape> parse_csv_shape(std::string_view text);

// Files of at least this logical size are "large" (100 MiB).
inline constexpr uint64_t kCsvLargeFileBytes = 104857600;

// One copy of a duplicate group, as the duplicate report lists it.
struct DuplicateCopyRow {
  std::string_view group_id;
  std::string_view hash;
  uint64_t reclaimable_bytes = 0;
  std::string_view path;
  uint64_t size_bytes = 0;
};
// Emits the copies of one duplicate report of `scan_id` (groups and copies in the report's
// own order), under the report lock; emits nothing when the scan has no report.
using DuplicateRowSource =
    std::function<Status(std::string_view scan_id, const std::function<void(const DuplicateCopyRow&)>& emit)>;

// Appends `field` as a quoted CSV text field (quotes doubled, invalid UTF-8 replaced).
void append_csv_text(std::string& out, std::string_view field);

// Receives the export's text block by block, in order; false stops the export (the reader
// went away).
using CsvSink = std::function<bool(std::string_view block)>;

// Whether an export of `scan_id` as `export_type` can start: the failures below, checked
// before a download is offered.
Status check_csv_export(scanner::ScanState& scans, std::string_view scan_id, std::string_view export_type);

// Writes the export to `sink`; the failures of export_scan_csv, and an io error once the
// sink refused a block (nothing more is written after the refusal).
Status write_scan_csv(scanner::ScanState& scans, std::string_view scan_id, std::string_view export_type,
                      const CsvSink& sink, const DuplicateRowSource& duplicates = {});

// Failures: the read_scan texts ("Unknown scan <id>.", "The scan is still running.", lock
// texts), then "Unknown export type '<type>'.". `duplicates` may be empty (header only).
Result<std::string> export_scan_csv(scanner::ScanState& scans, std::string_view scan_id,
                                    std::string_view export_type, const DuplicateRowSource& duplicates = {});

}  // namespace varnolt::analysis
