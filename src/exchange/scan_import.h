// The scan import: reads the JSON export format that disk usage tools write (major 1, minor
// 0 to 2, plain or zstd; keys it does not know, such as one tool's "items", are skipped) into
// the records a scan index is built from, as a reopened snapshot is. Names are kept byte for
// byte (escapes decoded). A hostile file is refused with one sentence, never a crash: the
// parser is iterative, every count, size and depth is checked before it is used, and the
// text and records are held within fixed bounds of the memory this process has left.
// Threading: pure functions; nothing is shared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "scanner/raw_scan.h"
#include "scanner/scan_registry.h"

namespace varnolt::exchange {

// Folders nested deeper than this are refused: no path a system can open is that deep
// (4 096 levels of one-byte names already exceed PATH_MAX).
inline constexpr uint32_t kMaxImportDepth = 4096;
// One item's size (asize, dsize) and the sum of every item's: at most 2^60 bytes (1 EiB)
// each and 2^62 together, so no total of the index can overflow.
inline constexpr uint64_t kMaxImportItemBytes = uint64_t{1} << 60;
inline constexpr uint64_t kMaxImportTotalBytes = uint64_t{1} << 62;
// The export's text (after decompression) is never larger than this, whatever memory is free.
inline constexpr uint64_t kMaxImportTextBytes = uint64_t{32} << 30;

// The memory an import may take: the text (after decompression) and the records and names
// built from it. for_this_process(): the text at most half of platform::memory_budget()'s
// room (and kMaxImportTextBytes), text and records together at most that room.
struct ImportLimits {
  uint64_t max_text_bytes = kMaxImportTextBytes;
  uint64_t max_memory_bytes = UINT64_MAX;
  static ImportLimits for_this_process();
};

// What an export holds: the records, ready for ScanIndex::build(), and its header.
struct ImportedScan {
  scanner::RawScan raw;
  std::string program;      // "progname", "" when absent
  int64_t timestamp_s = 0;  // "timestamp", 0 when absent
  // Items the writer marked "read_error" (path, kind io), at most kMaxSnapshotErrors.
  std::vector<scanner::ScanError> errors;
  uint64_t unread_items = 0;  // every item marked read_error, listed or not
};

// Parses export bytes (plain JSON, or a zstd frame holding it). Refusals are invalid-argument
// errors whose message is the reason as a clause ("it is truncated", "a name holds '/' or a
// NUL byte (at byte 812)"); read_export_file() makes a sentence of it.
Result<ImportedScan> parse_export(std::string_view bytes, const ImportLimits& limits);

// Reads the regular file `file` (never through a link, never a FIFO or device) and parses it.
// Every failure is one sentence naming the file, kind io: "The file <file> cannot be imported:
// <reason>." (a missing file: not found).
Result<ImportedScan> read_export_file(const std::string& file, const ImportLimits& limits);

// The scan an import becomes: `scan_id`, root and status from the file (partial when the
// writer marked items unreadable), started at the export's timestamp (at `now_ms` when it has
// none), its index built, `imported_from` = `file`.
scanner::ScanEntry imported_entry(ImportedScan imported, std::string scan_id, const std::string& file, int64_t now_ms);

}  // namespace varnolt::exchange
