// The scan export: a finished scan index written as the JSON export format that other disk
// usage tools read (major 1, minor 2: `[1,2,{header},<root>]`, a folder is an array of its
// info object followed by its children). It streams: memory is the folder stack and one
// output buffer, whatever the size of the scan. Names are written byte for byte (only quote,
// backslash and control bytes escaped), so names that are not UTF-8 survive a round trip.
// Threading: the caller holds the index's read lock for the whole write; nothing is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "scanner/scan_index.h"

namespace varnolt::exchange {

enum class ExportCompression { kNone, kZstd };

// The compression a file name asks for: ".zst" zstd, anything else (and "-") none. A name
// ending in ".gz" is refused ("Varnolt cannot write gzip files; …"): this build has no
// gzip encoder, and a plain file under that name would mislead every reader.
Result<ExportCompression> compression_for(std::string_view file_name);

struct ExportHeader {
  std::string program_version;  // "progver"
  int64_t timestamp_s = 0;      // "timestamp": when the scan was made, seconds since 1970
};

// Where the export's bytes go; write() fails with the sink's own error.
class ExportSink {
 public:
  virtual ~ExportSink() = default;
  virtual Status write(std::string_view bytes) = 0;
};

// Writes the whole export of `index` into `sink` (compressed when asked). Entries removed
// from the index since the scan are left out. Fails with the sink's first error.
Status write_export(const scanner::ScanIndex& index, const ExportHeader& header, ExportCompression compression,
                    ExportSink& sink);

// The export's destination, opened before the scan runs so that a bad name or an unwritable
// folder fails at once: "-" is standard output, anything else a file that appears only once
// it is complete (written beside it, then renamed over the name). On any failure, or when
// dropped unwritten, nothing is left under that name; errors are one sentence naming the
// file ("The export could not be written to <file> (<reason>); no file was left under that
// name.").
class ExportFile {
 public:
  static Result<ExportFile> open(const std::string& file);
  ExportFile(ExportFile&&) noexcept;
  ~ExportFile();
  // Writes the export of `index` and puts the file in place. Call once.
  Status write(const scanner::ScanIndex& index, const ExportHeader& header);
  bool is_standard_output() const;

 private:
  struct Impl;
  explicit ExportFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnolt::exchange
