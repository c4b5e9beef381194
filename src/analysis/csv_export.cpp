// CSV writing. Rows go into a 1 MiB block handed to the sink when full: paths reuse the
// per-folder prefix, categories come from the per-folder cache, numbers from to_chars, so
// an export of a million files is bounded by memory bandwidth rather than by allocation,
// and a streamed export holds one block, never the whole text.
#include "analysis/csv_export.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "analysis/index_walk.h"
#include "analysis/reports.h"
#include "core/utf8.h"
#include "platform/memory.h"

namespace varnolt::analysis {

using scanner::ScanIndex;

namespace {

// Rows are assembled in a private buffer and handed to the sink in large blocks: most
// fields are a few bytes long, and one sink call per field would cost more than the bytes
// themselves. Once the sink refuses a block, nothing more is handed to it (refused()).
class CsvOut {
 public:
  explicit CsvOut(const CsvSink& sink) : sink_(sink), buf_(new char[kSize]) {}
  ~CsvOut() { flush(); }
  CsvOut(const CsvOut&) = delete;
  CsvOut& operator=(const CsvOut&) = delete;

  void put(char c) {
    room(1);
    buf_[n_++] = c;
  }
  void put(std::string_view s) {
    room(s.size());
    std::memcpy(buf_.get() + n_, s.data(), s.size());
    n_ += s.size();
  }
  void put_u64(uint64_t v) {
    room(20);
    n_ = static_cast<size_t>(std::to_chars(buf_.get() + n_, buf_.get() + kSize, v).ptr - buf_.get());
  }
  void put_i64(int64_t v) {
    room(20);
    n_ = static_cast<size_t>(std::to_chars(buf_.get() + n_, buf_.get() + kSize, v).ptr - buf_.get());
  }
  // A quoted text field: inner quotes doubled, invalid UTF-8 replaced by U+FFFD.
  void put_text(std::string_view field) {
    room(field.size() * 3 + 16);  // worst case: every byte becomes a 3-byte replacement
    char* o = buf_.get() + n_;
    *o++ = '"';
    size_t i = 0;
    while (i < field.size()) {
      // Plain ASCII without quotes goes eight bytes at a time.
      while (i + 8 <= field.size()) {
        uint64_t w;
        std::memcpy(&w, field.data() + i, 8);
        const uint64_t q = w ^ 0x2222222222222222ULL;  // a zero byte where a quote was
        if ((w & 0x8080808080808080ULL) || ((q - 0x0101010101010101ULL) & ~q & 0x8080808080808080ULL)) break;
        std::memcpy(o, &w, 8);
        o += 8;
        i += 8;
      }
      if (i == field.size()) break;
      const char c = field[i];
      if (c == '"') {
        *o++ = '"';
        *o++ = '"';
        ++i;
      } else if (static_cast<unsigned char>(c) < 0x80) {
        *o++ = c;
        ++i;
      } else {
        o = put_utf8_sequence(field, i, o);
      }
    }
    *o++ = '"';
    n_ = static_cast<size_t>(o - buf_.get());
  }
  void flush() {
    if (n_ > 0 && !refused_) refused_ = !sink_(std::string_view(buf_.get(), n_));
    n_ = 0;
  }
  bool refused() const { return refused_; }

 private:
  static constexpr size_t kSize = size_t{1} << 20;
  void room(size_t k) {
    if (n_ + k <= kSize) return;
    flush();
    if (k > kSize) buf_.reset(new char[k]);  // one huge field: grow for it (never shrinks back)
  }
  const CsvSink& sink_;
  std::unique_ptr<char[]> buf_;
  size_t n_ = 0;
  bool refused_ = false;
};

// Rows between two looks at the sink's refusal: a reader gone mid-download stops the
// export within a few blocks.
constexpr uint32_t kRowsPerRefusalCheck = 4096;

constexpr std::string_view kFileHeader =
    "\"Path\",\"Name\",\"Extension\",\"Category\",\"Size (Bytes)\",\"Allocated Size (Bytes)\","
    "\"Modified Time (ms)\",\"Cloud Status\"";
constexpr std::string_view kDuplicateHeader =
    "\"Group ID\",\"Hash\",\"Reclaimable Bytes\",\"File Path\",\"File Size\"\n";
constexpr std::string_view kUserHeader =
    "\"Username\",\"User Path\",\"Total Bytes\",\"Allocated Bytes\",\"File Count\",\"Folder Count\"\n";

void append_file_row(CsvOut& out, const ScanIndex& ix, uint32_t f, PathBuilder& paths, FileCategorizer& categories,
                     bool with_link) {
  const scanner::FileRecord& r = ix.file(f);
  out.put_text(paths.file_path(f));
  out.put(',');
  out.put_text(ix.file_name(f));
  out.put(',');
  std::optional<std::string_view> ext;
  const Category category = categories.of_file(f, &ext);
  out.put_text(ext.value_or(std::string_view()));
  out.put(",\"");
  out.put(category_id(category));
  out.put("\",");
  out.put_u64(r.size_bytes);
  out.put(',');
  if (auto disk = r.disk_size()) out.put_u64(*disk);
  out.put(',');
  if (r.modified_at_ms != scanner::kNoTime) out.put_i64(r.modified_at_ms);
  out.put(",\"none\"");  // no cloud placeholders on this platform
  if (with_link) out.put((r.is_symlink() || r.is_junction()) ? ",true" : ",false");
  out.put('\n');
}

}  // namespace

std::optional<CsvShape> parse_csv_shape(std::string_view text) {
  if (text == "all-files") return CsvShape::kAllFiles;
  if (text == "large-files") return CsvShape::kLargeFiles;
  if (text == "duplicates") return CsvShape::kDuplicates;
  if (text == "user-attribution") return CsvShape::kUserAttribution;
  return std::nullopt;
}

void append_csv_text(std::string& out, std::string_view field) {
  const CsvSink sink = [&out](std::string_view block) {
    out.append(block);
    return true;
  };
  CsvOut o(sink);
  o.put_text(field);
}

Status check_csv_export(scanner::ScanState& scans, std::string_view scan_id, std::string_view export_type) {
  VARNOLT_ASSIGN(auto scan, open_scan(scans, scan_id));
  if (!parse_csv_shape(export_type)) return Error::invalid("Unknown export type '" + std::string(export_type) + "'.");
  return {};
}

Result<std::string> export_scan_csv(scanner::ScanState& scans, std::string_view scan_id, std::string_view export_type,
                                    const DuplicateRowSource& duplicates) {
  // Sized once from the scan (a read lock taken and released here, before the export takes
  // its own), so a large text is not copied on every doubling.
  std::string out;
  if (export_type == "all-files") {
    if (auto scan = open_scan(scans, scan_id); scan.ok())
      out.reserve(static_cast<size_t>(scan->index().file_count()) * 160 + 256);
    platform::advise_huge_pages(out.data(), out.capacity());
  }
  const CsvSink sink = [&out](std::string_view block) {
    out.append(block);
    return true;
  };
  VARNOLT_TRY(write_scan_csv(scans, scan_id, export_type, sink, duplicates));
  return out;
}

Status write_scan_csv(scanner::ScanState& scans, std::string_view scan_id, std::string_view export_type,
                      const CsvSink& sink, const DuplicateRowSource& duplicates) {
  VARNOLT_ASSIGN(auto scan, open_scan(scans, scan_id));
  auto shape = parse_csv_shape(export_type);
  if (!shape) return Error::invalid("Unknown export type '" + std::string(export_type) + "'.");
  const ScanIndex& ix = scan.index();
  Status status;
  bool refused = false;
  {
    CsvOut csv(sink);
    switch (*shape) {
      case CsvShape::kAllFiles: {
        csv.put(kFileHeader);
        csv.put(",\"Is Link\"\n");
        PathBuilder paths(ix);
        FileCategorizer categories(ix);
        for (uint32_t f = 0; f < ix.file_count(); ++f) {
          if (f % kRowsPerRefusalCheck == 0 && csv.refused()) break;
          append_file_row(csv, ix, f, paths, categories, true);
        }
        break;
      }
      case CsvShape::kLargeFiles: {
        csv.put(kFileHeader);
        csv.put('\n');
        std::vector<uint32_t> large;
        for (uint32_t f = 0; f < ix.file_count(); ++f) {
          if (ix.file(f).size_bytes >= kCsvLargeFileBytes) large.push_back(f);
        }
        std::stable_sort(large.begin(), large.end(),
                         [&](uint32_t a, uint32_t b) { return ix.file(a).size_bytes > ix.file(b).size_bytes; });
        PathBuilder paths(ix);
        FileCategorizer categories(ix);
        for (uint32_t f : large) {
          if (csv.refused()) break;
          append_file_row(csv, ix, f, paths, categories, false);
        }
        break;
      }
      case CsvShape::kDuplicates: {
        csv.put(kDuplicateHeader);
        if (duplicates) {
          status = duplicates(scan_id, [&](const DuplicateCopyRow& row) {
            csv.put_text(row.group_id);
            csv.put(',');
            csv.put_text(row.hash);
            csv.put(',');
            csv.put_u64(row.reclaimable_bytes);
            csv.put(',');
            csv.put_text(row.path);
            csv.put(',');
            csv.put_u64(row.size_bytes);
            csv.put('\n');
          });
        }
        break;
      }
      case CsvShape::kUserAttribution: {
        csv.put(kUserHeader);
        for (uint32_t folder : profile_folders(ix)) {
          const scanner::FolderTotals& t = ix.totals(folder);
          csv.put_text(ix.folder_name(folder));
          csv.put(',');
          csv.put_text(ix.folder_path(folder));
          csv.put(',');
          csv.put_u64(t.size_bytes);
          csv.put(',');
          if (auto disk = t.disk_size()) csv.put_u64(*disk);
          csv.put(',');
          csv.put_u64(t.file_count);
          csv.put(',');
          csv.put_u64(t.folder_count);
          csv.put('\n');
        }
        break;
      }
    }
    csv.flush();
    refused = csv.refused();
  }
  if (!status.ok()) return status;
  if (refused) return Error::io(std::string(scan_id), "The export stopped: whatever was receiving it went away.");
  return {};
}

}  // namespace varnolt::analysis
