// CSV shapes and quoting; every export is parsed back with an RFC 4180 reader.
#include "analysis/csv_export.h"

#include <gtest/gtest.h>

#include "analysis_fixture.h"

namespace varnolt::analysis {
namespace {

using namespace testing;  // NOLINT
using scanner::RawScan;

// A parsed field; quoted records whether it came in quotes, which the tests use to check which
// columns the exporter quotes.
struct Field {
  std::string text;
  bool quoted = false;
};
using Row = std::vector<Field>;

// A standard CSV reader: quoted fields may hold commas, quotes (doubled) and line breaks.
// Fails the test on anything malformed (a stray quote, a missing final line feed).
std::vector<Row> parse_csv(const std::string& csv) {
  // Reads field by field: a field opened by a quote runs to the next single quote, a doubled quote
  // inside standing for one quote, and any other field runs to the next comma or line feed. A
  // comma then starts the next field, a line feed closes the row, and anything else fails. For
  // example "a""b",c plus a line feed gives one row holding a"b quoted and c bare.
  std::vector<Row> rows;
  Row row;
  size_t i = 0;
  while (i < csv.size()) {
    Field f;
    if (csv[i] == '"') {
      f.quoted = true;
      ++i;
      for (;;) {
        if (i >= csv.size()) {
          ADD_FAILURE() << "unterminated quoted field";
          return rows;
        }
        if (csv[i] == '"') {
          if (i + 1 < csv.size() && csv[i + 1] == '"') {
            f.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        f.text += csv[i++];
      }
    } else {
      while (i < csv.size() && csv[i] != ',' && csv[i] != '\n') {
        if (csv[i] == '"') ADD_FAILURE() << "quote inside a bare field at " << i;
        f.text += csv[i++];
      }
    }
    row.push_back(std::move(f));
    // A row is only kept when its line feed arrives, so text ending right after a field loses that
    // row as well as failing.
    if (i >= csv.size()) {
      ADD_FAILURE() << "text does not end with a line feed";
      break;
    }
    if (csv[i] == ',') {
      ++i;
    } else if (csv[i] == '\n') {
      rows.push_back(std::move(row));
      row.clear();
      ++i;
    } else {
      ADD_FAILURE() << "unexpected byte after a field at " << i;
      return rows;
    }
  }
  return rows;
}

std::vector<std::string> texts(const Row& r) {
  std::vector<std::string> out;
  for (const Field& f : r) out.push_back(f.text);
  return out;
}

// 100 MiB, that is 100 × 1048576 bytes; the fixture puts files at it, one byte below it and ten
// above it.
constexpr uint64_t kLarge = 104857600;

// One finished scan s1 under /r whose names hold commas, quotes, a line feed, invalid UTF-8 bytes
// and a leading =, with one file lacking both modified time and disk size and one flagged as a
// link.
struct CsvFixture : ::testing::Test {
  scanner::ScanState scans;
  void SetUp() override {
    RawScan raw("/r", PathStyle::kPosix);
    const uint32_t root = raw.add_root({});
    const uint32_t odd = raw.add_folder(root, "a,\"b\"\nc", {});
    raw.add_file(odd, "say \"hi\", bye.TXT", file_rec(3, 1234, 4096));
    raw.add_file(root, std::string("bad\xff\xfe name.bin"), file_rec(kLarge, std::nullopt, std::nullopt));
    raw.add_file(root, "=cmd|x", file_rec(kLarge - 1, 5));
    raw.add_file(root, "README", file_rec(kLarge + 10, 7, 8192, scanner::record_flags::kSymlink));
    register_scan(scans, "s1", std::move(raw));
  }
  // Returns an empty string after a failed expectation, so the caller's parse yields no rows and
  // its size check fails too.
  std::string csv(std::string_view type, const DuplicateRowSource& dups = {}) {
    auto r = export_scan_csv(scans, "s1", type, dups);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? *r : std::string();
  }
};

TEST_F(CsvFixture, AllFilesRoundTripsThroughACsvReader) {
  const std::string text = csv("all-files");
  const auto rows = parse_csv(text);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(texts(rows[0]), (std::vector<std::string>{"Path", "Name", "Extension", "Category", "Size (Bytes)",
                                                      "Allocated Size (Bytes)", "Modified Time (ms)", "Cloud Status",
                                                      "Is Link"}));
  for (const Field& f : rows[0]) EXPECT_TRUE(f.quoted);
  // Index (path) order: names by bytes ("=" < "R" < "a" < "b").
  EXPECT_EQ(texts(rows[1]), (std::vector<std::string>{"/r/=cmd|x", "=cmd|x", "", "other", "104857599", "", "5",
                                                      "none", "false"}));
  EXPECT_EQ(texts(rows[2]), (std::vector<std::string>{"/r/README", "README", "", "other", "104857610", "8192", "7",
                                                      "none", "true"}));
  EXPECT_EQ(texts(rows[3]), (std::vector<std::string>{"/r/a,\"b\"\nc/say \"hi\", bye.TXT", "say \"hi\", bye.TXT",
                                                      "txt", "documents", "3", "4096", "1234", "none", "false"}));
  // Each of the two invalid bytes becomes its own replacement character, EF BF BD in UTF-8, and
  // the name stays a single field.
  EXPECT_EQ(rows[4][1].text, "bad\xEF\xBF\xBD\xEF\xBF\xBD name.bin");  // invalid bytes replaced, one field
  EXPECT_EQ(rows[4][6].text, "");
  // Text fields quoted, numbers and booleans bare, an empty extension is two quotes.
  EXPECT_TRUE(rows[1][2].quoted);
  EXPECT_FALSE(rows[1][4].quoted);
  EXPECT_FALSE(rows[1][8].quoted);
  // Checked on the raw text: the empty extension is written as two quotes and the unknown
  // allocated size as nothing between two commas.
  EXPECT_NE(text.find(",\"\",\"other\",104857599,,5,\"none\",false\n"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  // The text ends with exactly one line feed, with no blank line after the last row.
  EXPECT_NE(text.substr(text.size() - 2, 1), "\n");
}

TEST_F(CsvFixture, LargeFilesAreAtLeastOneHundredMebibytesLargestFirstAndKeepRemovedOnes) {
  // README is taken out of the index before the export yet still comes first as the largest; the
  // file one byte under 100 MiB is left out, and all-files still gives five rows afterwards.
  remove_path(scans, "s1", "/r/README");
  const auto rows = parse_csv(csv("large-files"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].size(), 8u);
  EXPECT_EQ(rows[1][0].text, "/r/README");  // removed after a deletion, still exported
  EXPECT_EQ(rows[2][4].text, "104857600");   // exactly 100 MiB is large
  EXPECT_EQ(parse_csv(csv("all-files")).size(), 5u);
}

TEST_F(CsvFixture, DuplicatesAndUserShapes) {
  // Without a row source, only the header is written.
  EXPECT_EQ(csv("duplicates"), "\"Group ID\",\"Hash\",\"Reclaimable Bytes\",\"File Path\",\"File Size\"\n");
  // The source is called with the scan id and hands each row to emit: group id, hash, reclaimable
  // bytes, path and size.
  DuplicateRowSource source = [](std::string_view scan, const auto& emit) -> Status {
    EXPECT_EQ(scan, "s1");
    emit({"grp-1", "ab", 10, "/r/x,y", 10});
    emit({"grp-1", "ab", 10, "/r/\"z\"", 10});
    return {};
  };
  const auto rows = parse_csv(csv("duplicates", source));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(texts(rows[2]), (std::vector<std::string>{"grp-1", "ab", "10", "/r/\"z\"", "10"}));

  // A failing source ends the export with its error message unchanged.
  DuplicateRowSource broken = [](std::string_view, const auto&) -> Status {
    return Error::internal("The report lock was poisoned.");
  };
  auto failed = export_scan_csv(scans, "s1", "duplicates", broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "The report lock was poisoned.");

  // Each folder directly under /home is one user row; the file with no disk size leaves Allocated
  // Bytes empty, and the comma in bo,b is kept inside quotes.
  RawScan home("/home", PathStyle::kPosix);
  const uint32_t root = home.add_root({});
  home.add_file(home.add_folder(root, "ann", {}), "a", file_rec(5, std::nullopt, 4096));
  home.add_file(home.add_folder(root, "bo,b", {}), "b", file_rec(7));
  register_scan(scans, "home", std::move(home));
  auto users = export_scan_csv(scans, "home", "user-attribution");
  ASSERT_TRUE(users.ok());
  EXPECT_EQ(*users,
            "\"Username\",\"User Path\",\"Total Bytes\",\"Allocated Bytes\",\"File Count\",\"Folder Count\"\n"
            "\"ann\",\"/home/ann\",5,4096,1,0\n"
            "\"bo,b\",\"/home/bo,b\",7,,1,0\n");
}

TEST_F(CsvFixture, StreamedExportComesInBoundedBlocksAndStopsWhenItsReaderGoes) {
  RawScan raw("/big", PathStyle::kPosix);
  const uint32_t root = raw.add_root({});
  // 40 folders of 1000 files each give an export of more than 3 MiB.
  for (int d = 0; d < 40; ++d) {
    const uint32_t folder = raw.add_folder(root, "folder-" + std::to_string(d), {});
    for (int f = 0; f < 1000; ++f)
      raw.add_file(folder, "a-rather-long-file-name-" + std::to_string(f) + ".dat", file_rec(f));
  }
  register_scan(scans, "big", std::move(raw));
  auto whole = export_scan_csv(scans, "big", "all-files");
  ASSERT_TRUE(whole.ok());
  ASSERT_GT(whole->size(), size_t{3} << 20);  // several blocks' worth

  std::string streamed;
  size_t blocks = 0, largest = 0;
  // Every block handed to the callback is at most 1 MiB, and joined together the blocks equal the
  // whole export.
  ASSERT_TRUE(write_scan_csv(scans, "big", "all-files", [&](std::string_view block) {
                ++blocks;
                largest = std::max(largest, block.size());
                streamed.append(block);
                return true;
              }).ok());
  EXPECT_EQ(streamed, *whole);
  EXPECT_GE(blocks, 3u);
  EXPECT_LE(largest, size_t{1} << 20);

  size_t offered = 0;
  // Returning false refuses the first block; the export then fails and offers no further block.
  auto stopped = write_scan_csv(scans, "big", "all-files", [&](std::string_view) {
    ++offered;
    return false;
  });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message, "The export stopped: whatever was receiving it went away.");
  EXPECT_EQ(offered, 1u);  // nothing more is handed over once refused

  // What a download link is offered for is checked before any byte is written.
  EXPECT_TRUE(check_csv_export(scans, "big", "duplicates").ok());
  EXPECT_EQ(check_csv_export(scans, "big", "ALL").error().message, "Unknown export type 'ALL'.");
  EXPECT_EQ(check_csv_export(scans, "gone", "all-files").error().message, "Unknown scan gone.");
}

TEST_F(CsvFixture, RefusesUnknownScansBeforeUnknownTypes) {
  // All-Files is refused with an invalid-argument error while all-files works, so type names must
  // match in letter case.
  auto bad_type = export_scan_csv(scans, "s1", "All-Files");
  ASSERT_FALSE(bad_type.ok());
  EXPECT_EQ(bad_type.error().kind, ErrorKind::kInvalidArgument);
  EXPECT_EQ(bad_type.error().message, "Unknown export type 'All-Files'.");
  // With both scan and type unknown, the scan is the one reported.
  auto unknown = export_scan_csv(scans, "other", "nonsense");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "Unknown scan other.");
}

}  // namespace
}  // namespace varnolt::analysis
