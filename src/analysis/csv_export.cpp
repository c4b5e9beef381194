// CSV writing. Rows go straight into the answer string: paths reuse the per-folder prefix,
// categories come from the per-folder cache, numbers from to_chars, so an export of a
// million files is bounded by memory bandwidth rather than by allocation.
#include "analysis/csv_export.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "analysis/index_walk.h"
#include "analysis/reports.h"

namespace varnolt::analysis {

using scanner::ScanIndex;

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when invalid (overlong, surrogate, > U+10FFFF).
size_t utf8_length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return n;
}

void append_u64(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_i64(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

constexpr std::string_view kFileHeader =
    "\"Path\",\"Name\",\"Extension\",\"Category\",\"Size (Bytes)\",\"Allocated Size (Bytes)\","
    "\"Modified Time (ms)\",\"Cloud Status\"";
constexpr std::string_view kDuplicateHeader =
    "\"Group ID\",\"Hash\",\"Reclaimable Bytes\",\"File Path\",\"File Size\"\n";
constexpr std::string_view kUserHeader =
    "\"Username\",\"User Path\",\"Total Bytes\",\"Allocated Bytes\",\"File Count\",\"Folder Count\"\n";

void append_file_row(std::string& out, const ScanIndex& ix, uint32_t f, PathBuilder& paths,
                     FileCategorizer& categories, bool with_link) {
  const scanner::FileRecord& r = ix.file(f);
  append_csv_text(out, paths.file_path(f));
  out += ',';
  append_csv_text(out, ix.file_name(f));
  out += ',';
  std::optional<std::string_view> ext;
  const Category category = categories.of_file(f, &ext);
  append_csv_text(out, ext.value_or(std::string_view()));
  out += ",\"";
  out += category_id(category);
  out += "\",";
  append_u64(out, r.size_bytes);
  out += ',';
  if (auto disk = r.disk_size()) append_u64(out, *disk);
  out += ',';
  if (r.modified_at_ms != scanner::kNoTime) append_i64(out, r.modified_at_ms);
  out += ",\"none\"";  // no cloud placeholders on this platform
  if (with_link) out += (r.is_symlink() || r.is_junction()) ? ",true" : ",false";
  out += '\n';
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
  out += '"';
  size_t i = 0;
  while (i < field.size()) {
    // Copy the longest run that needs no attention (ASCII, no quote) in one append, eight
    // bytes at a time while whole words are plain.
    size_t j = i;
    while (j + 8 <= field.size()) {
      uint64_t w;
      std::memcpy(&w, field.data() + j, 8);
      const uint64_t quotes = w ^ 0x2222222222222222ULL;  // a zero byte where a quote was
      const bool has_quote = ((quotes - 0x0101010101010101ULL) & ~quotes & 0x8080808080808080ULL) != 0;
      if ((w & 0x8080808080808080ULL) || has_quote) break;
      j += 8;
    }
    while (j < field.size() && static_cast<unsigned char>(field[j]) < 0x80 && field[j] != '"') ++j;
    out.append(field.data() + i, j - i);
    i = j;
    if (i == field.size()) break;
    if (field[i] == '"') {
      out += "\"\"";
      ++i;
      continue;
    }
    const size_t n = utf8_length(field, i);
    if (n) {
      out.append(field.data() + i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

Result<std::string> export_scan_csv(scanner::ScanState& scans, std::string_view scan_id, std::string_view export_type,
                                    const DuplicateRowSource& duplicates) {
  VARNOLT_ASSIGN(auto scan, open_scan(scans, scan_id));
  auto shape = parse_csv_shape(export_type);
  if (!shape) return Error::invalid("Unknown export type '" + std::string(export_type) + "'.");
  const ScanIndex& ix = scan.index();
  std::string out;

  switch (*shape) {
    case CsvShape::kAllFiles: {
      out.reserve(static_cast<size_t>(ix.file_count()) * 160 + 256);
      out += kFileHeader;
      out += ",\"Is Link\"\n";
      PathBuilder paths(ix);
      FileCategorizer categories(ix);
      for (uint32_t f = 0; f < ix.file_count(); ++f) append_file_row(out, ix, f, paths, categories, true);
      break;
    }
    case CsvShape::kLargeFiles: {
      out += kFileHeader;
      out += '\n';
      std::vector<uint32_t> large;
      for (uint32_t f = 0; f < ix.file_count(); ++f) {
        if (ix.file(f).size_bytes >= kCsvLargeFileBytes) large.push_back(f);
      }
      std::stable_sort(large.begin(), large.end(),
                       [&](uint32_t a, uint32_t b) { return ix.file(a).size_bytes > ix.file(b).size_bytes; });
      PathBuilder paths(ix);
      FileCategorizer categories(ix);
      for (uint32_t f : large) append_file_row(out, ix, f, paths, categories, false);
      break;
    }
    case CsvShape::kDuplicates: {
      out += kDuplicateHeader;
      if (duplicates) {
        VARNOLT_TRY(duplicates(scan_id, [&](const DuplicateCopyRow& row) {
          append_csv_text(out, row.group_id);
          out += ',';
          append_csv_text(out, row.hash);
          out += ',';
          append_u64(out, row.reclaimable_bytes);
          out += ',';
          append_csv_text(out, row.path);
          out += ',';
          append_u64(out, row.size_bytes);
          out += '\n';
        }));
      }
      break;
    }
    case CsvShape::kUserAttribution: {
      out += kUserHeader;
      for (uint32_t folder : profile_folders(ix)) {
        const scanner::FolderTotals& t = ix.totals(folder);
        append_csv_text(out, ix.folder_name(folder));
        out += ',';
        append_csv_text(out, ix.folder_path(folder));
        out += ',';
        append_u64(out, t.size_bytes);
        out += ',';
        if (auto disk = t.disk_size()) append_u64(out, *disk);
        out += ',';
        append_u64(out, t.file_count);
        out += ',';
        append_u64(out, t.folder_count);
        out += '\n';
      }
      break;
    }
  }
  return out;
}

}  // namespace varnolt::analysis
