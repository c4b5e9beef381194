// The large-file list, old-and-unused files and empty folders over small registered scans.
#include <gtest/gtest.h>

#include "analysis/reports.h"
#include "analysis/index_walk.h"
#include "analysis_fixture.h"
#include "core/path_id.h"

namespace varnolt::analysis {
namespace {

using namespace testing;  // NOLINT
using scanner::RawScan;

// Milliseconds in a day. kNow is a fixed clock so cut-offs and ages are reproducible.
constexpr int64_t kDay = 86400000;
constexpr int64_t kNow = 1'700'000'000'000;

std::vector<std::string> paths_of(const LargeFilePage& p) {
  std::vector<std::string> out;
  for (const auto& i : p.items) out.push_back(i.path);
  return out;
}

// /r: x/f(50), x-y/f(50), B.TXT(20, t=100), a.txt(20, t=300), clip.MP4(70, t=200), nomtime.mp4(5)
struct LargeFixture : ::testing::Test {
  scanner::ScanState scans;
  void SetUp() override {
    RawScan raw("/r", PathStyle::kPosix);
    const uint32_t root = raw.add_root({});
    const uint32_t x = raw.add_folder(root, "x", {});
    const uint32_t xy = raw.add_folder(root, "x-y", {});
    raw.add_file(x, "f", file_rec(50, 150));
    raw.add_file(xy, "f", file_rec(50, 150));
    raw.add_file(root, "B.TXT", file_rec(20, 100));
    raw.add_file(root, "a.txt", file_rec(20, 300));
    raw.add_file(root, "clip.MP4", file_rec(70, 200, 4096));
    raw.add_file(root, "nomtime.mp4", file_rec(5));
    register_scan(scans, "s1", std::move(raw));
  }
  // Only the scan id is set, so limit, sort, offset and filters keep their defaults.
  LargeFileQuery query() {
    LargeFileQuery q;
    q.scan_id = "s1";
    return q;
  }
};

TEST_F(LargeFixture, RefusesBadQueriesWithTheirTextsInOrder) {
  struct Case {
    const char* what;
    std::function<void(LargeFileQuery&)> edit;
    const char* text;
  };
  // Checks run in a fixed order: limit, extension count, extension form, time bounds, sort, and
  // finally the scan lookup. The combined case shows limit is reported before the 65 extensions.
  const std::vector<Case> cases = {
      {"limit 0", [](auto& q) { q.limit = 0; }, "limit must be an integer from 1 through 1000."},
      {"limit 1001", [](auto& q) { q.limit = 1001; }, "limit must be an integer from 1 through 1000."},
      {"limit before extensions", [](auto& q) { q.limit = 0; q.extensions.assign(65, "mp4"); },
       "limit must be an integer from 1 through 1000."},
      {"65 extensions", [](auto& q) { q.extensions.assign(65, "mp4"); }, "At most 64 extension filters are allowed."},
      {"space inside", [](auto& q) { q.extensions = {"m p4"}; }, "An extension filter is malformed."},
      {"only dots", [](auto& q) { q.extensions = {" .. "}; }, "An extension filter is malformed."},
      {"33 characters", [](auto& q) { q.extensions = {std::string(33, 'a')}; }, "An extension filter is malformed."},
      {"bounds reversed", [](auto& q) { q.modified_after_ms = 2; q.modified_before_ms = 1; },
       "modifiedAfter cannot be later than modifiedBefore."},
      {"unknown sort", [](auto& q) { q.sort = "date"; }, "Unsupported large-file sort."},
      {"unknown scan", [](auto& q) { q.scan_id = "nope"; }, "Unknown scan nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LargeFileQuery q = query();
    c.edit(q);
    auto r = list_large_files(scans, q);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.text);
    EXPECT_EQ(r.error().kind, std::string(c.what) == "unknown scan" ? ErrorKind::kNotFound : ErrorKind::kInvalidArgument);
  }
}

TEST_F(LargeFixture, SizeTiesFollowPathBytesNotComponentOrder) {
  auto page = list_large_files(scans, query());
  ASSERT_TRUE(page.ok());
  // "/r/x-y/f" < "/r/x/f" by bytes ('-' < '/'), although x sorts before x-y as a name.
  EXPECT_EQ(paths_of(*page),
            (std::vector<std::string>{"/r/clip.MP4", "/r/x-y/f", "/r/x/f", "/r/B.TXT", "/r/a.txt", "/r/nomtime.mp4"}));
  EXPECT_EQ(page->total, 6u);
  // 70 + 50 + 50 + 20 + 20 + 5 = 215 bytes over all six files.
  EXPECT_EQ(page->total_bytes, 215u);
  const LargeFileItem& clip = page->items[0];
  EXPECT_EQ(clip.name, "clip.MP4");
  EXPECT_EQ(clip.extension, "mp4");
  EXPECT_EQ(clip.disk_size_bytes, 4096u);
  EXPECT_EQ(clip.category, Category::kMedia);
  // items[1] is /r/x-y/f, which was recorded with no disk size.
  EXPECT_FALSE(page->items[1].disk_size_bytes.has_value());
}

TEST_F(LargeFixture, SortsAndPages) {
  struct Case {
    const char* sort;
    std::vector<std::string> want;
  } cases[] = {
      {"size-asc", {"/r/nomtime.mp4", "/r/B.TXT", "/r/a.txt", "/r/x/f", "/r/x-y/f", "/r/clip.MP4"}},
      {"name-asc", {"/r/a.txt", "/r/B.TXT", "/r/clip.MP4", "/r/x/f", "/r/x-y/f", "/r/nomtime.mp4"}},
      {"name-desc", {"/r/nomtime.mp4", "/r/x/f", "/r/x-y/f", "/r/clip.MP4", "/r/B.TXT", "/r/a.txt"}},
      {"modified-desc", {"/r/a.txt", "/r/clip.MP4", "/r/x/f", "/r/x-y/f", "/r/B.TXT", "/r/nomtime.mp4"}},
      {"modified-asc", {"/r/nomtime.mp4", "/r/B.TXT", "/r/x/f", "/r/x-y/f", "/r/clip.MP4", "/r/a.txt"}},
  };
  // Name sorting ignores case, so "a.txt" comes before "B.TXT". The file without a time goes last
  // in modified-desc and first in modified-asc.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sort);
    LargeFileQuery q = query();
    q.sort = c.sort;
    auto all = list_large_files(scans, q);
    ASSERT_TRUE(all.ok());
    // Equal keys (the two "f" files, equal sizes or times) keep path order, as a stable sort.
    EXPECT_EQ(paths_of(*all), c.want);
    q.offset = 2;
    q.limit = 3;
    auto page = list_large_files(scans, q);
    ASSERT_TRUE(page.ok());
    // Offset 2 with limit 3 must return entries 2 through 4 of the full order.
    EXPECT_EQ(paths_of(*page), std::vector<std::string>(c.want.begin() + 2, c.want.begin() + 5));
    EXPECT_EQ(page->offset, 2u);
    EXPECT_EQ(page->limit, 3u);
  }
}

TEST_F(LargeFixture, FiltersBoundsExtensionsAndRemovedFiles) {
  LargeFileQuery q = query();
  // The filter is trimmed, loses its leading dot and is compared without case. It therefore
  // matches both "clip.MP4" and "nomtime.mp4".
  q.extensions = {" .MP4"};
  auto page = list_large_files(scans, q);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(paths_of(*page), (std::vector<std::string>{"/r/clip.MP4", "/r/nomtime.mp4"}));

  q = query();
  q.modified_after_ms = 150;
  q.modified_before_ms = 150;  // equal bounds: exactly that instant; no-mtime files drop out
  page = list_large_files(scans, q);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(paths_of(*page), (std::vector<std::string>{"/r/x-y/f", "/r/x/f"}));

  q = query();
  q.min_bytes = 50;
  q.offset = 10;
  page = list_large_files(scans, q);
  ASSERT_TRUE(page.ok());
  EXPECT_TRUE(page->items.empty());
  // Files of at least 50 bytes are clip(70) and the two f(50) files, so total is 3 and total_bytes
  // is 170. The offset of 10 is clamped to that total.
  EXPECT_EQ(page->total, 3u);
  EXPECT_EQ(page->total_bytes, 170u);
  EXPECT_EQ(page->offset, 3u);

  // A removed path no longer appears. The total drops to 5, and the top entry becomes /r/x-y/f.
  remove_path(scans, "s1", "/r/clip.MP4");
  q = query();
  page = list_large_files(scans, q);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->total, 5u);
  EXPECT_EQ(page->items[0].path, "/r/x-y/f");
}

// /r: B(10, 45d), a(10, 44d), new(99, 10d), old-but-small(1, 400d), none(50, no mtime), edge(7, at cutoff)
struct OldFixture : ::testing::Test {
  scanner::ScanState scans;
  void SetUp() override {
    RawScan raw("/r", PathStyle::kPosix);
    const uint32_t root = raw.add_root({});
    const uint32_t sub = raw.add_folder(root, "sub", {});
    raw.add_file(root, "B", file_rec(10, kNow - 45 * kDay));
    raw.add_file(root, "a", file_rec(10, kNow - 44 * kDay));
    raw.add_file(root, "new", file_rec(99, kNow - 10 * kDay));
    raw.add_file(sub, "small", file_rec(1, kNow - 400 * kDay));
    raw.add_file(sub, "none", file_rec(50));
    raw.add_file(root, "edge", file_rec(7, kNow - 30 * kDay));
    // Flagged as cut short, which the old-files report passes on as truncated.
    register_scan(scans, "s1", std::move(raw), /*truncated=*/true);
  }
  OldUnusedQuery query(uint64_t months) {
    OldUnusedQuery q;
    q.scan_id = "s1";
    q.months = months;
    q.now_ms = kNow;
    return q;
  }
};

TEST_F(OldFixture, ReportsFilesPastTheCutoffLargestFirst) {
  auto r = old_unused_find(scans, query(1));
  ASSERT_TRUE(r.ok());
  // The cut-off is now minus months × 30 days, here 30 days. "new" at 10 days is newer and is left
  // out.
  EXPECT_EQ(r->cutoff_at_ms, kNow - 30 * kDay);
  EXPECT_EQ(r->considered_file_count, 6u);  // the file without a time is counted, not reported
  EXPECT_TRUE(r->truncated);
  ASSERT_EQ(r->files.size(), 4u);
  EXPECT_EQ(r->files[0].path, "/r/B");  // equal sizes: "B" before "a" by bytes
  EXPECT_EQ(r->files[1].path, "/r/a");
  EXPECT_EQ(r->files[2].path, "/r/edge");  // exactly at the cut-off
  EXPECT_EQ(r->files[3].path, "/r/sub/small");
  EXPECT_DOUBLE_EQ(r->files[0].months_old, 1.5);
  EXPECT_DOUBLE_EQ(r->files[1].months_old, 1.5);  // 44 / 30 = 1.4667
  EXPECT_EQ(r->files[0].id, path_id("/r/B"));
  EXPECT_EQ(r->files[0].category, Category::kOther);
  // The total is over the reported files: 10 + 10 + 7 + 1 = 28.
  EXPECT_EQ(r->total_bytes, 28u);
}

TEST_F(OldFixture, ClampsMonthsAndLimitAndHonoursScope) {
  auto zero = old_unused_find(scans, query(0));
  auto one = old_unused_find(scans, query(1));
  ASSERT_TRUE(zero.ok() && one.ok());
  // Zero months is raised to one, so the cut-offs match.
  EXPECT_EQ(zero->cutoff_at_ms, one->cutoff_at_ms);
  auto huge = old_unused_find(scans, query(5000));
  ASSERT_TRUE(huge.ok());
  // 5000 months is capped at 1200 months: 1200 × 30 = 36000 days.
  EXPECT_EQ(huge->cutoff_at_ms, kNow - 36000 * kDay);

  OldUnusedQuery q = query(1);
  // A limit of 0 is treated as 1. min_size_bytes 5 drops "small", and the largest remaining file,
  // "B" at 10 bytes, is the one answered.
  q.limit = 0;
  q.min_size_bytes = 5;
  auto limited = old_unused_find(scans, q);
  ASSERT_TRUE(limited.ok());
  ASSERT_EQ(limited->files.size(), 1u);
  EXPECT_EQ(limited->total_bytes, 10u);  // only the answered item

  q = query(1);
  q.root_path = "/r/sub";
  auto scoped = old_unused_find(scans, q);
  ASSERT_TRUE(scoped.ok());
  // Under /r/sub both "small" and "none" are considered, but only "small" has a time past the
  // cut-off.
  EXPECT_EQ(scoped->considered_file_count, 2u);
  ASSERT_EQ(scoped->files.size(), 1u);
  EXPECT_EQ(scoped->files[0].path, "/r/sub/small");

  // A scope outside the scan, relative, or removed since names nothing: not found, as the
  // other reports answer, rather than an empty report.
  for (const char* nothing : {"/elsewhere", "r/sub", "sub"}) {
    q.root_path = nothing;
    scoped = old_unused_find(scans, q);
    ASSERT_FALSE(scoped.ok()) << nothing;
    EXPECT_EQ(scoped.error().kind, ErrorKind::kNotFound);
    EXPECT_EQ(scoped.error().message, nothing);
  }
  {
    // The braces end the writer before the next query reads the scan.
    auto w = scanner::write_scan(scans, "s1");
    ASSERT_TRUE(w.ok());
    w->index().remove_path("/r/sub/small");
  }
  q.root_path = "/r/sub/small";
  scoped = old_unused_find(scans, q);
  ASSERT_FALSE(scoped.ok());
  EXPECT_EQ(scoped.error().message, "/r/sub/small");

  q.scan_id = "gone";
  auto missing = old_unused_find(scans, q);
  ASSERT_FALSE(missing.ok());
  // This report's unknown-scan message ends with a period.
  EXPECT_EQ(missing.error().message, "Unknown scan gone.");
}

TEST(MonthsOld, RoundsHalvesAwayFromZero) {
  // Age is days divided by 30, rounded to one decimal. 45 days gives exactly 1.5, and 44 days
  // gives 1.4667, which rounds to 1.5.
  EXPECT_DOUBLE_EQ(months_old(kNow, kNow - 45 * kDay), 1.5);
  EXPECT_DOUBLE_EQ(months_old(kNow, kNow - 44 * kDay), 1.5);
  EXPECT_DOUBLE_EQ(months_old(kNow, kNow - 3 * kDay / 2), 0.1);  // 0.05 months → 0.1
  EXPECT_DOUBLE_EQ(months_old(kNow, kNow), 0.0);
}

// /r: chain/e1/e2 (empty chain), denied/ (access denied), holder/only-denied/ (denied child),
//     link/ (a symlink folder), withfile/f, gone/f (removed later), keep.txt
RawScan empty_tree() {
  RawScan raw("/r", PathStyle::kPosix);
  const uint32_t root = raw.add_root({});
  // folder_rec(0, 42) gives "chain" a modification time of 42, which the report must return.
  const uint32_t chain = raw.add_folder(root, "chain", folder_rec(0, 42));
  const uint32_t e1 = raw.add_folder(chain, "e1", {});
  raw.add_folder(e1, "e2", {});
  raw.add_folder(root, "denied", folder_rec(scanner::record_flags::kAccessDenied));
  const uint32_t holder = raw.add_folder(root, "holder", {});
  raw.add_folder(holder, "only-denied", folder_rec(scanner::record_flags::kAccessDenied));
  raw.add_folder(root, "link", folder_rec(scanner::record_flags::kSymlink));
  const uint32_t with = raw.add_folder(root, "withfile", {});
  raw.add_file(with, "f", file_rec(1));
  const uint32_t gone = raw.add_folder(root, "gone", {});
  raw.add_file(gone, "f", file_rec(1));
  raw.add_file(root, "keep.txt", file_rec(1));
  return raw;
}

TEST(EmptyFolders, ReportsEachEmptyChainOnceAtItsTop) {
  scanner::ScanState scans;
  register_scan(scans, "s1", empty_tree());
  auto items = empty_folders_find(scans, {"s1", std::nullopt, 1000});
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  // Only "chain" is reported. Folders flagged access-denied, a holder whose only child is denied,
  // the symlink folder and folders with files are not. e1 and e2 count as its two nested folders.
  EXPECT_EQ((*items)[0].path, "/r/chain");
  EXPECT_EQ((*items)[0].name, "chain");
  EXPECT_EQ((*items)[0].nested_folder_count, 2u);
  EXPECT_EQ((*items)[0].modified_at_ms, 42);

  // A folder whose only file was removed counts as empty on the next call.
  remove_path(scans, "s1", "/r/gone/f");
  items = empty_folders_find(scans, {"s1", std::nullopt, 1000});
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 2u);
  // "gone" sorts after "chain" as the second report.
  EXPECT_EQ((*items)[1].path, "/r/gone");

  // The scope folder itself is never reported, only the chains below it.
  items = empty_folders_find(scans, {"s1", "/r/chain", 1000});
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].path, "/r/chain/e1");
  EXPECT_EQ((*items)[0].nested_folder_count, 1u);

  items = empty_folders_find(scans, {"s1", std::nullopt, 0});  // limit 0 counts as 1
  ASSERT_TRUE(items.ok());
  EXPECT_EQ(items->size(), 1u);
}

TEST(EmptyFolders, RefusalsAndSafetyCap) {
  scanner::ScanState scans;
  register_scan(scans, "full", empty_tree());
  // The same tree registered as truncated, for the safety-cap refusal.
  register_scan(scans, "capped", empty_tree(), /*truncated=*/true);
  auto missing = empty_folders_find(scans, {"full", "/r/nope", 10});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::kNotFound);
  EXPECT_EQ(missing.error().message, "/r/nope");
  // A truncated scan is refused outright, even with no scope given.
  auto capped = empty_folders_find(scans, {"capped", std::nullopt, 10});
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error().kind, ErrorKind::kInvalidArgument);
  EXPECT_EQ(capped.error().message,
            "This scan was cut short by a safety cap, so Varnolt cannot tell whether a folder is really empty. "
            "Rescan a smaller folder before cleaning up.");
  auto unknown = empty_folders_find(scans, {"x", std::nullopt, 10});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "Unknown scan x.");
}

}  // namespace
}  // namespace varnolt::analysis

namespace varnolt::analysis {
namespace {

// Prefixes match whole components only. On Windows the drive letter ignores case but names do not,
// and "/" in the prefix and a trailing separator are accepted.
TEST(Scope, ComponentWisePrefixesInBothStyles) {
  struct Case {
    const char* path;
    const char* prefix;
    PathStyle style;
    bool want;
  } cases[] = {
      {"C:\\Users\\Ann\\a.txt", "c:\\users", PathStyle::kWindows, false},  // names compare exactly
      {"C:\\Users\\Ann\\a.txt", "c:\\Users", PathStyle::kWindows, true},   // drive letters do not
      {"C:\\Users\\Ann\\a.txt", "C:/Users/", PathStyle::kWindows, true},
      {"C:\\Users\\Annie\\a.txt", "C:\\Users\\Ann", PathStyle::kWindows, false},
      {"/home/ann/a", "/home/ann", PathStyle::kPosix, true},
      {"/home/annie/a", "/home/ann", PathStyle::kPosix, false},
      {"/home/ann", "/", PathStyle::kPosix, true},
      {"home/ann", "/home", PathStyle::kPosix, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " under " + c.prefix);
    EXPECT_EQ(path_has_prefix(c.path, c.prefix, c.style), c.want);
  }
}

TEST(Scope, WindowsIndexScopedByAnyDriveLetterCase) {
  scanner::ScanState scans;
  scanner::RawScan raw("C:\\Data", PathStyle::kWindows);
  const uint32_t root = raw.add_root({});
  // A modification time of 1 ms is far before any cut-off, so both files count as old.
  raw.add_file(raw.add_folder(root, "Old", {}), "a.bin", testing::file_rec(5, 1));
  raw.add_file(root, "b.bin", testing::file_rec(7, 1));
  testing::register_scan(scans, "w", std::move(raw));
  OldUnusedQuery q;
  q.scan_id = "w";
  q.now_ms = kNow;
  // The lower-case drive letter still selects the "Old" folder of a scan rooted at "C:\Data".
  q.root_path = "c:\\Data\\Old";
  auto r = old_unused_find(scans, q);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->considered_file_count, 1u);
  ASSERT_EQ(r->files.size(), 1u);
  EXPECT_EQ(r->files[0].path, "C:\\Data\\Old\\a.bin");
  q.root_path = "C:\\";  // an ancestor of the scan root selects everything
  r = old_unused_find(scans, q);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->considered_file_count, 2u);
}

}  // namespace
}  // namespace varnolt::analysis
