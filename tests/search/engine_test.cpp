/*
 * Exercises the search engine over a small in-memory scan. Each test builds a RawScan by hand,
 * turns it into a ScanIndex, compiles a combinator and rules with compile_query, and runs evaluate
 * with a stub category function to get matching file ids and a byte total. select_page then orders
 * and slices those ids, FolderCachedCategories memoises category work per folder, and super_search
 * validates a request before doing both against a registered scan. The global g_prefix_calls is
 * shared state that must be reset just before the calls it counts.
 */
#include "search/engine.h"
#include "core/case_fold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scanner/raw_scan.h"
#include "scanner/scan_registry.h"
#include "search/folder_categories.h"
#include "search/search.h"

namespace varnolt::search {
namespace {

using scanner::FileRecord;
using scanner::RawScan;
using scanner::ScanIndex;

constexpr int64_t kJan2024 = 1704067200000;  // 2024-01-01 00:00 UTC
// Milliseconds in a day (24 × 3600 × 1000). For example, kJan2024 + 10 * kDay is midnight on
// 2024-01-11, which an inclusive "between 2024-01-06 and 2024-01-11" rule still matches.
constexpr int64_t kDay = 86400000;

// Only size and the two timestamps are set. kNoTime marks a missing time: date rules never match
// it, and sorting treats it as 0.
FileRecord meta(uint64_t size, int64_t modified = scanner::kNoTime, int64_t created = scanner::kNoTime) {
  FileRecord r;
  r.size_bytes = size;
  r.modified_at_ms = modified;
  r.created_at_ms = created;
  return r;
}

// /r: movie.iso(700) movie.iso.bak(700) Report-2024.pdf(50) noext(10) clip.MP4(300) dotted.(1)
//     docs/{a.txt(5) B.TXT(5) b.txt(5)}  cache/{x.bin(2)}
RawScan fixture_raw() {
  // The fixture holds ten files in all, which is where the tests' counts of 10 come from. add_root
  // and add_folder return folder ids that later add_file calls attach children to.
  RawScan raw("/r", PathStyle::kPosix);
  uint32_t root = raw.add_root({});
  raw.add_file(root, "movie.iso", meta(700, kJan2024 + 10 * kDay, kJan2024));
  raw.add_file(root, "movie.iso.bak", meta(700, kJan2024 + 20 * kDay));
  raw.add_file(root, "Report-2024.pdf", meta(50, kJan2024 + 5 * kDay, kJan2024 + 5 * kDay));
  raw.add_file(root, "noext", meta(10));
  raw.add_file(root, "clip.MP4", meta(300, kJan2024 - kDay));
  raw.add_file(root, "dotted.", meta(1, kJan2024));
  // b.txt and B.TXT differ only in case, so they test case-insensitive name rules and the path
  // tie-break in sorting.
  uint32_t docs = raw.add_folder(root, "docs", {});
  raw.add_file(docs, "b.txt", meta(5, kJan2024));
  raw.add_file(docs, "B.TXT", meta(5, kJan2024));
  raw.add_file(docs, "a.txt", meta(5, kJan2024));
  uint32_t cache = raw.add_folder(root, "cache", {});
  raw.add_file(cache, "x.bin", meta(2));
  return raw;
}

// A stand-in classifier with the shape of the real one: path rules, then extensions.
std::string_view fake_category(std::string_view path, PathStyle) {
  // The path rule runs before the extension rules, so a file under /cache/ is "cache" whatever its
  // extension. The literals returned outlive the string_view.
  if (path.find("/cache/") != std::string_view::npos) return "cache";
  if (path.ends_with(".iso")) return "archives";
  if (path.ends_with(".pdf") || path.ends_with(".txt") || path.ends_with(".TXT")) return "documents";
  return "other";
}

// The same through the search's interface.
const CategoryOf kFakeCategories = [](const ScanIndex& ix, uint32_t f) { return fake_category(ix.file_path(f), ix.style()); };

// value_to is needed only by two-ended operators such as "between".
ConditionInput rule(std::string field, std::string op, std::string value,
                    std::optional<std::string> value_to = std::nullopt) {
  return {std::move(field), std::move(op), std::move(value), std::move(value_to)};
}

std::vector<std::string> names(const ScanIndex& ix, const std::vector<uint32_t>& files) {
  std::vector<std::string> out;
  for (uint32_t f : files) out.emplace_back(ix.file_name(f));
  return out;
}

// A set makes each result independent of order. A failed compile records a test failure and
// returns an empty set, so the case also fails its comparison.
std::set<std::string> match_names(const ScanIndex& ix, std::string_view combinator,
                                  const std::vector<ConditionInput>& rules) {
  auto q = compile_query(combinator, rules);
  EXPECT_TRUE(q.ok()) << q.error().message;
  if (!q.ok()) return {};
  auto files = evaluate(ix, *q, kFakeCategories).files;
  auto list = names(ix, files);
  return {list.begin(), list.end()};
}

TEST(Evaluate, EachFieldAndOperator) {
  ScanIndex ix = ScanIndex::build(fixture_raw());
  using Names = std::set<std::string>;
  struct Case {
    std::vector<ConditionInput> rules;
    Names expected;
  };
  const std::string jan1 = std::to_string(kJan2024);
  // Trace of the notEquals case: b.txt and B.TXT both drop out because names compare without case,
  // noext (10 bytes) fails lessThan 10, and a.txt (5), dotted. (1) and x.bin (2) remain.
  // Extensions match with or without the leading dot ("mp4" and ".mp4"). "modified equals
  // 2024-01-01" covers the whole day, so clip.MP4, one day earlier, is left out.
  const std::vector<Case> cases = {
      {{rule("name", "wildcard", "*.ISO")}, {"movie.iso"}},
      {{rule("name", "regex", "^report")}, {"Report-2024.pdf"}},
      {{rule("name", "regex", "\\.(txt|pdf)$")}, {"Report-2024.pdf", "a.txt", "b.txt", "B.TXT"}},
      {{rule("name", "contains", "MOVIE")}, {"movie.iso", "movie.iso.bak"}},
      {{rule("name", "equals", "b.txt")}, {"b.txt", "B.TXT"}},
      {{rule("name", "notEquals", "b.txt"), rule("size", "lessThan", "10")}, {"a.txt", "dotted.", "x.bin"}},
      {{rule("extension", "equals", ".mp4")}, {"clip.MP4"}},
      {{rule("extension", "notEquals", "mp4"), rule("size", "greaterOrEqual", "10")},
       {"movie.iso", "movie.iso.bak", "Report-2024.pdf", "noext"}},
      {{rule("extension", "contains", "is")}, {"movie.iso"}},
      {{rule("extension", "inGroup", "video")}, {"clip.MP4"}},
      {{rule("extension", "equals", ".")}, {"dotted."}},  // a trailing dot is an empty extension
      {{rule("size", "equals", "700")}, {"movie.iso", "movie.iso.bak"}},
      {{rule("size", "notEquals", "5"), rule("size", "lessOrEqual", "10")}, {"noext", "dotted.", "x.bin"}},
      {{rule("size", "greaterThan", "300")}, {"movie.iso", "movie.iso.bak"}},
      // Files without the timestamp never match a date rule.
      {{rule("modified", "lessThan", jan1)}, {"clip.MP4"}},
      {{rule("modified", "equals", "2024-01-01")}, {"dotted.", "a.txt", "b.txt", "B.TXT"}},
      {{rule("modified", "between", "2024-01-06", "2024-01-11")}, {"Report-2024.pdf", "movie.iso"}},
      {{rule("modified", "between", "2024-01-11", "2024-01-11")}, {"movie.iso"}},  // both ends included
      {{rule("created", "greaterOrEqual", "2024-01-01")}, {"movie.iso", "Report-2024.pdf"}},
      {{rule("category", "equals", "CACHE")}, {"x.bin"}},
      {{rule("category", "contains", "chiv")}, {"movie.iso"}},
      {{rule("category", "notEquals", "other"), rule("extension", "notEquals", "txt")},
       {"movie.iso", "Report-2024.pdf", "x.bin"}},
  };
  for (const auto& c : cases) {
    // Only the first rule of a case is named in the trace, which is enough to tell the cases
    // apart.
    SCOPED_TRACE(c.rules[0].field + " " + c.rules[0].op + " " + c.rules[0].value);
    EXPECT_EQ(match_names(ix, "and", c.rules), c.expected);
  }
  // OR accepts any rule.
  EXPECT_EQ(match_names(ix, "or", {rule("extension", "equals", "mp4"), rule("name", "equals", "noext")}),
            (Names{"clip.MP4", "noext"}));
  // No rules: every file, whatever the combinator.
  EXPECT_EQ(match_names(ix, "or", {}).size(), 10u);
  // Ten is every file in the fixture.
  EXPECT_EQ(match_names(ix, "and", {}).size(), 10u);
}

TEST(Evaluate, ShortCircuitsAndComputesCategoriesOnlyWhenAsked) {
  ScanIndex ix = ScanIndex::build(fixture_raw());
  int calls = 0;
  CategoryOf counting = [&](const ScanIndex& index, uint32_t file) {
    ++calls;
    return kFakeCategories(index, file);
  };
  // Under AND, the size rule comes first, so the category callback is reached only by files that
  // pass it.
  auto q = compile_query("and", {rule("size", "greaterThan", "600"), rule("category", "equals", "archives")});
  auto m = evaluate(ix, *q, counting);
  EXPECT_EQ(names(ix, m.files), (std::vector<std::string>{"movie.iso"}));
  EXPECT_EQ(calls, 2);  // only the two files that passed the size rule
  calls = 0;
  auto either = compile_query("or", {rule("size", "greaterThan", "600"), rule("category", "equals", "cache")});
  EXPECT_EQ(evaluate(ix, *either, counting).files.size(), 3u);
  EXPECT_EQ(calls, 8);  // the two large files stopped at the first rule
  calls = 0;
  // With no category rule in the query, the callback is never invoked.
  evaluate(ix, *compile_query("and", {rule("size", "greaterThan", "0")}), counting);
  EXPECT_EQ(calls, 0);
}

TEST(Evaluate, SkipsRemovedFilesAndSaturatesTheTotal) {
  RawScan raw("/r", PathStyle::kPosix);
  uint32_t root = raw.add_root({});
  // Adding huge1 (UINT64_MAX − 1) and huge2 (5) overflows the total, so it must stop at UINT64_MAX
  // rather than wrap.
  raw.add_file(root, "huge1", meta(UINT64_MAX - 1));
  raw.add_file(root, "huge2", meta(5));
  uint32_t sub = raw.add_folder(root, "sub", {});
  raw.add_file(sub, "gone", meta(7));
  ScanIndex ix = ScanIndex::build(std::move(raw));
  auto all = compile_query("and", {});
  EXPECT_EQ(evaluate(ix, *all, kFakeCategories).total_bytes, UINT64_MAX);
  // Removing /r/sub takes "gone" out of the results; evaluate skips removed records without any
  // rebuild.
  ix.remove_path("/r/sub");
  auto m = evaluate(ix, *all, kFakeCategories);
  EXPECT_EQ(names(ix, m.files), (std::vector<std::string>{"huge1", "huge2"}));
}

TEST(SelectPage, SortsWithPathTieBreakAndPages) {
  ScanIndex ix = ScanIndex::build(fixture_raw());
  auto all = evaluate(ix, *compile_query("and", {}), kFakeCategories).files;
  struct Case {
    SortKey key;
    std::vector<std::string> expected;
  };
  // Ties by lower-cased path: /r/docs/a.txt < /r/docs/b.txt == /r/docs/b.txt (then path
  // order: "B.TXT" before "b.txt").
  const std::vector<Case> cases = {
      {SortKey::kSizeDesc, {"movie.iso", "movie.iso.bak", "clip.MP4", "Report-2024.pdf", "noext", "a.txt",
                            "B.TXT", "b.txt", "x.bin", "dotted."}},
      {SortKey::kSizeAsc, {"dotted.", "x.bin", "a.txt", "B.TXT", "b.txt", "noext", "Report-2024.pdf", "clip.MP4",
                           "movie.iso", "movie.iso.bak"}},
      // Missing times count as 0: noext and x.bin come last, /r/cache before /r/noext.
      {SortKey::kModifiedDesc, {"movie.iso.bak", "movie.iso", "Report-2024.pdf", "a.txt", "B.TXT", "b.txt",
                                "dotted.", "clip.MP4", "x.bin", "noext"}},
      {SortKey::kModifiedAsc, {"x.bin", "noext", "clip.MP4", "a.txt", "B.TXT", "b.txt", "dotted.",
                               "Report-2024.pdf", "movie.iso", "movie.iso.bak"}},
      {SortKey::kNameAsc, {"a.txt", "B.TXT", "b.txt", "clip.MP4", "dotted.", "movie.iso", "movie.iso.bak",
                           "noext", "Report-2024.pdf", "x.bin"}},
      // Descending names, equal names still by path ascending.
      {SortKey::kNameDesc, {"x.bin", "Report-2024.pdf", "noext", "movie.iso.bak", "movie.iso", "dotted.",
                            "clip.MP4", "B.TXT", "b.txt", "a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(sort_id(c.key)));
    // A limit of 1000 is larger than the ten files, so this is the full order.
    EXPECT_EQ(names(ix, select_page(ix, all, c.key, 0, 1000)), c.expected);
    // Every window of the order is the same slice of it.
    for (uint64_t offset = 0; offset < 10; offset += 3) {
      // Offsets 0, 3, 6 and 9. At offset 9 the window is cut to one item by min(10, offset + 4).
      auto page = names(ix, select_page(ix, all, c.key, offset, 4));
      std::vector<std::string> want(c.expected.begin() + offset,
                                    c.expected.begin() + std::min<uint64_t>(10, offset + 4));
      EXPECT_EQ(page, want) << "offset " << offset;
    }
  }
  // Offsets at or past the ten matches give an empty page. This includes UINT64_MAX, where offset
  // plus limit would wrap.
  EXPECT_TRUE(select_page(ix, all, SortKey::kSizeDesc, 10, 5).empty());
  EXPECT_TRUE(select_page(ix, all, SortKey::kSizeDesc, UINT64_MAX, 5).empty());
}

// The partial ordering must agree with a full stable sort on random data full of ties.
TEST(SelectPage, AgreesWithFullSortOnRandomTies) {
  // A fixed seed makes the random tree and its ties the same on every run.
  std::mt19937 rng(7);
  RawScan raw("/r", PathStyle::kPosix);
  uint32_t root = raw.add_root({});
  std::vector<uint32_t> folders = {root};
  // Each new folder hangs under a random earlier one. Consecutive folders are named d0/D0 and so
  // on, so paths often differ only in case, which stresses the lower-cased path tie-break.
  for (int i = 0; i < 20; ++i) folders.push_back(raw.add_folder(folders[rng() % folders.size()], (i % 2 ? "D" : "d") + std::to_string(i / 2), {}));
  const char* stems[] = {"a", "A", "b", "B", "ab", "Ab"};
  for (int i = 0; i < 1500; ++i) {
    // There are six stems times 40 numbers, sizes 0–5, and times 0–3 with about one in three
    // missing. Almost every primary key is tied with many others.
    std::string name = std::string(stems[rng() % 6]) + std::to_string(rng() % 40);
    raw.add_file(folders[rng() % folders.size()], name, meta(rng() % 6, rng() % 3 == 0 ? scanner::kNoTime : int64_t(rng() % 4)));
  }
  ScanIndex ix = ScanIndex::build(std::move(raw));
  auto all = evaluate(ix, *compile_query("and", {}), kFakeCategories).files;
  for (SortKey key : {SortKey::kSizeDesc, SortKey::kSizeAsc, SortKey::kModifiedDesc, SortKey::kModifiedAsc,
                      SortKey::kNameAsc, SortKey::kNameDesc}) {
    SCOPED_TRACE(std::string(sort_id(key)));
    std::vector<uint32_t> ref = all;
    auto lower_path = [&](uint32_t f) { return lower_utf8(ix.file_path(f)); };
    auto primary = [&](uint32_t a, uint32_t b) -> int {
      const auto &ra = ix.file(a), &rb = ix.file(b);
      // A missing time sorts as 0, the same as in the fixture test above.
      auto t = [](const FileRecord& r) { return r.modified_at_ms == scanner::kNoTime ? 0 : r.modified_at_ms; };
      auto la = lower_utf8(ix.file_name(a)), lb = lower_utf8(ix.file_name(b));
      switch (key) {
        case SortKey::kSizeDesc: return ra.size_bytes == rb.size_bytes ? 0 : ra.size_bytes > rb.size_bytes ? -1 : 1;
        case SortKey::kSizeAsc: return ra.size_bytes == rb.size_bytes ? 0 : ra.size_bytes < rb.size_bytes ? -1 : 1;
        case SortKey::kModifiedDesc: return t(ra) == t(rb) ? 0 : t(ra) > t(rb) ? -1 : 1;
        case SortKey::kModifiedAsc: return t(ra) == t(rb) ? 0 : t(ra) < t(rb) ? -1 : 1;
        case SortKey::kNameAsc: return la == lb ? 0 : la < lb ? -1 : 1;
        case SortKey::kNameDesc: return la == lb ? 0 : la > lb ? -1 : 1;
      }
      return 0;
    };
    // A stable sort keeps the evaluate order for files whose lower-cased paths are equal. Such
    // files can exist, since the same name may land twice in one folder, and select_page is held
    // to that order too.
    std::stable_sort(ref.begin(), ref.end(), [&](uint32_t a, uint32_t b) {
      int p = primary(a, b);
      return p != 0 ? p < 0 : lower_path(a) < lower_path(b);
    });
    // The {1400, 1000} window is clipped at the 1500 files, so it must hold the last 100.
    for (auto [offset, limit] : std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}, {0, 200}, {37, 50}, {1400, 1000}, {0, 1000}}) {
      auto page = select_page(ix, all, key, offset, limit);
      std::vector<uint32_t> want(ref.begin() + offset, ref.begin() + std::min<uint64_t>(ref.size(), offset + limit));
      EXPECT_EQ(page, want) << "offset " << offset << " limit " << limit;
    }
  }
}

// A matcher with the split shape of the real one, counting how often folders are matched.
int g_prefix_calls = 0;
// prefix is meant to run once per folder and file once per file. Concatenating the two rebuilds
// the whole path for fake_category, so the cached answer can be compared with the uncached one.
struct SplitFake {
  struct Prefix {
    std::string folder;
  };
  explicit SplitFake(PathStyle) {}
  Prefix prefix(std::string_view folder_with_separator) const {
    ++g_prefix_calls;
    return {std::string(folder_with_separator)};
  }
  // This works only because the prefix already ends with the separator.
  std::string_view file(const Prefix& p, std::string_view name) const { return fake_category(p.folder + std::string(name), PathStyle::kPosix); }
};
// Passed as the id-mapping template argument, so categories come back exactly as fake_category
// names them.
constexpr std::string_view identity(std::string_view id) { return id; }

TEST(FolderCachedCategories, AgreesWithWholePathsAndMatchesEachFolderRarely) {
  std::mt19937 rng(3);
  // With a root of "/", the joined paths must not get a doubled separator. Otherwise the
  // whole-path category would differ from the cached one for /cache/ folders.
  RawScan raw("/", PathStyle::kPosix);  // a root that already ends in the separator
  std::vector<uint32_t> folders = {raw.add_root({})};
  for (int i = 0; i < 300; ++i) {
    const char* names[] = {"cache", "docs", "x"};
    folders.push_back(raw.add_folder(folders[rng() % folders.size()], names[i % 3] + std::to_string(i), {}));
  }
  const char* files[] = {"a.iso", "b.txt", "c", "d.pdf"};
  // The 3000 files are spread in order over the 301 folders, about ten per folder. A per-folder
  // cache therefore needs far fewer prefix calls than files.
  for (int i = 0; i < 3000; ++i) raw.add_file(folders[i * folders.size() / 3000], files[rng() % 4], meta(1));
  ScanIndex ix = ScanIndex::build(std::move(raw));
  FolderCachedCategories<SplitFake, identity> cached;
  g_prefix_calls = 0;
  for (uint32_t f = 0; f < ix.file_count(); ++f) {
    ASSERT_EQ(cached(ix, f), kFakeCategories(ix, f)) << ix.file_path(f);
  }
  EXPECT_LT(g_prefix_calls, 1000);  // well under one per file
}

// Puts the fixture index into the registry under "scan-1", holding the registry lock only for the
// emplace, so super_search can find it by id.
struct RegisteredScan {
  scanner::ScanState state;
  RegisteredScan() {
    scanner::ScanEntry entry;
    entry.scan_id = "scan-1";
    entry.root_path = "/r";
    entry.index = std::make_shared<SharedGuarded<ScanIndex>>(scanner::kIndexPoisonedText, ScanIndex::build(fixture_raw()));
    (*state.registry.lock())->emplace("scan-1", std::move(entry));
  }
};

TEST(SuperSearch, ChecksInOrderThenAnswersOnePage) {
  RegisteredScan scans;
  auto error_of = [&](SearchRequest r) {
    auto res = super_search(scans.state, r, kFakeCategories);
    return res.ok() ? std::string("ok") : res.error().message;
  };
  SearchRequest bad;
  bad.scan_id = "nope";
  bad.combinator = "xor";
  bad.sort = "size";
  bad.limit = 0;
  // Each fix uncovers the next error, which pins the order of checks: limit range, then sort name,
  // then combinator, and only then the scan lookup.
  EXPECT_EQ(error_of(bad), "limit must be an integer from 1 through 1000.");
  bad.limit = 1001;
  EXPECT_EQ(error_of(bad), "limit must be an integer from 1 through 1000.");
  bad.limit = 1000;
  EXPECT_EQ(error_of(bad), "Unsupported search sort.");
  bad.sort = "name-desc";
  EXPECT_EQ(error_of(bad), "The filter combination must be 'and' or 'or'.");
  bad.combinator = "and";
  auto unknown = super_search(scans.state, bad, kFakeCategories);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().kind, ErrorKind::kNotFound);
  // rfind with position 0 is a starts-with test, leaving the rest of the message free.
  EXPECT_EQ(unknown.error().message.rfind("Unknown scan nope", 0), 0u);

  SearchRequest r;
  r.scan_id = "scan-1";
  // Eight files pass: only dotted. (1) and x.bin (2) fail. Their bytes are 700 + 700 + 300 + 50 +
  // 10 + 3 × 5 = 1775.
  r.conditions = {rule("size", "greaterOrEqual", "5")};
  r.limit = 2;
  // The expectations follow the size-descending order. Offset 1 skips movie.iso, and a limit of 2
  // yields movie.iso.bak, then clip.MP4.
  r.offset = 1;
  auto res = super_search(scans.state, r, kFakeCategories);
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(res->total, 8u);
  EXPECT_EQ(res->total_bytes, 700u + 700 + 300 + 50 + 10 + 15);
  EXPECT_EQ(res->offset, 1u);
  EXPECT_EQ(res->limit, 2u);
  ASSERT_EQ(res->items.size(), 2u);
  const SearchItem& item = res->items[0];
  EXPECT_EQ(item.path, "/r/movie.iso.bak");
  EXPECT_EQ(item.name, "movie.iso.bak");
  EXPECT_EQ(item.size_bytes, 700u);
  EXPECT_EQ(item.modified_at_ms, kJan2024 + 20 * kDay);
  // A missing creation time (kNoTime) is reported as no value, not as a number.
  EXPECT_EQ(item.created_at_ms, std::nullopt);
  // The extension is the part after the last dot, without the dot and lower-cased, so
  // "movie.iso.bak" gives "bak" and "clip.MP4" gives "mp4".
  EXPECT_EQ(item.extension, "bak");
  EXPECT_EQ(item.category, "other");
  EXPECT_EQ(res->items[1].path, "/r/clip.MP4");
  EXPECT_EQ(res->items[1].extension, "mp4");

  // The total is counted before paging, so an empty page still reports all eight matches.
  r.offset = 50;  // past the end: empty page, the totals still counted
  res = super_search(scans.state, r, kFakeCategories);
  ASSERT_TRUE(res.ok());
  EXPECT_TRUE(res->items.empty());
  EXPECT_EQ(res->total, 8u);
  EXPECT_EQ(res->offset, 50u);
}

}  // namespace
}  // namespace varnolt::search
