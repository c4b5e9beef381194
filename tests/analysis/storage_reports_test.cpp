// File types, storage per user profile and scan comparison over small registered scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/reports.h"
#include "analysis_fixture.h"

namespace varnolt::analysis {
namespace {

using namespace testing;  // NOLINT
using scanner::RawScan;

// Builds seven files that remain after the removal: 30 + 30 + 8 + 2 + 20 + 15 + 5 = 110 bytes.
// That total is the base of every percentage below.
TEST(FileTypes, OneRowPerExtensionWithTheCategoryHoldingMostBytes) {
  scanner::ScanState scans;
  RawScan raw("/r", PathStyle::kPosix);
  const uint32_t root = raw.add_root({});
  const uint32_t dl = raw.add_folder(root, "Downloads", {});
  raw.add_file(dl, "setup.exe", file_rec(30));
  // app.EXE joins setup.exe in the "exe" row, so extensions are grouped without regard to case.
  raw.add_file(root, "app.EXE", file_rec(30));
  // .js under node_modules is development, under a cache folder cache: still one row.
  raw.add_file(raw.add_folder(root, "node_modules", {}), "a.js", file_rec(8));
  raw.add_file(raw.add_folder(root, "cache", {}), "b.js", file_rec(2));
  raw.add_file(root, "README", file_rec(20));
  raw.add_file(root, "LICENSE", file_rec(15));
  // gone.txt is removed through remove_path after registration, so its 1000 bytes leave both its
  // row and the 110-byte total.
  raw.add_file(root, "gone.txt", file_rec(1000));
  raw.add_file(root, "a.txt", file_rec(5));
  // The truncated flag given at registration shows up again as b->truncated.
  register_scan(scans, "s1", std::move(raw), /*truncated=*/true);
  remove_path(scans, "s1", "/r/gone.txt");

  // The three fields are the scan id, an optional folder that narrows the report (none here), and
  // a number: 500 here, 0 further down, where a single row comes back.
  auto b = file_type_breakdown(scans, {"s1", std::nullopt, 500});
  ASSERT_TRUE(b.ok());
  EXPECT_TRUE(b->truncated);
  // Rows run by bytes, largest first: exe 60, no extension 35, js 10, txt 5.
  ASSERT_EQ(b->groups.size(), 4u);
  EXPECT_EQ(b->groups[0].extension, "exe");  // equal bytes in two categories: development comes first
  EXPECT_EQ(b->groups[0].category, Category::kDevelopment);
  EXPECT_EQ(b->groups[0].file_count, 2u);
  EXPECT_EQ(b->groups[0].size_bytes, 60u);
  // 60 / 110 = 0.5454…; × 100 × 10 = 545.45, rounded to 545, ÷ 10 = 54.5.
  EXPECT_DOUBLE_EQ(b->groups[0].percentage, 54.5);
  // README and LICENSE have no dot, so they share the empty extension: 20 + 15 = 35 bytes.
  EXPECT_EQ(b->groups[1].extension, "");
  EXPECT_EQ(b->groups[1].file_count, 2u);
  EXPECT_EQ(b->groups[1].size_bytes, 35u);
  // a.js under node_modules and b.js under cache share one row; its category is development, where
  // a.js puts 8 of the 10 bytes.
  EXPECT_EQ(b->groups[2].extension, "js");
  EXPECT_EQ(b->groups[2].category, Category::kDevelopment);
  EXPECT_EQ(b->groups[2].file_count, 2u);
  EXPECT_EQ(b->groups[2].size_bytes, 10u);
  EXPECT_EQ(b->groups[3].extension, "txt");
  // 5 / 110 gives 45.45 after the multiplications, which rounds to 45, so 4.5.
  EXPECT_DOUBLE_EQ(b->groups[3].percentage, 4.5);

  auto one = file_type_breakdown(scans, {"s1", std::nullopt, 0});
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->groups.size(), 1u);
  // Scoped to Downloads, only setup.exe is left: 30 of 30 bytes, so 100.0.
  auto scoped = file_type_breakdown(scans, {"s1", "/r/Downloads", 500});
  ASSERT_TRUE(scoped.ok());
  ASSERT_EQ(scoped->groups.size(), 1u);
  EXPECT_DOUBLE_EQ(scoped->groups[0].percentage, 100.0);
}

TEST(FileTypes, EmptyScanAndZeroBytes) {
  scanner::ScanState scans;
  RawScan raw("/r", PathStyle::kPosix);
  const uint32_t root = raw.add_root({});
  // The scan named empty never gets a root folder, and it yields no rows at all.
  register_scan(scans, "empty", RawScan("/e", PathStyle::kPosix));
  raw.add_file(root, "z.txt", file_rec(0));
  register_scan(scans, "zero", std::move(raw));
  auto none = file_type_breakdown(scans, {"empty", std::nullopt, 500});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->groups.empty());
  auto e = file_type_breakdown(scans, {"zero", std::nullopt, 500});
  ASSERT_TRUE(e.ok());
  ASSERT_EQ(e->groups.size(), 1u);
  // One file of zero bytes makes the total zero; the share comes out as 0.0 rather than a division
  // of zero by zero.
  EXPECT_DOUBLE_EQ(e->groups[0].percentage, 0.0);
  auto missing = file_type_breakdown(scans, {"nope", std::nullopt, 500});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "Unknown scan nope.");
}

// The percentage is round(share × 100 × 10) ÷ 10 evaluated in that order; these shares
// land just below a half after × 100 × 10 but exactly on it after × 1000.
TEST(FileTypes, PercentageFollowsTheOrderOfTheRule) {
  struct Case {
    uint64_t part, total;
    double percentage;
  };
  // 23/80 = 0.2875: × 100 × 10 lands just under 287.5 and rounds to 287, giving 28.7, where a
  // single × 1000 would give 28.8. 1/16 reaches exactly 62.5 and rounds away from zero to 63, so
  // 6.3.
  const Case cases[] = {
      {23, 80, 28.7},  {41, 80, 51.2},   {51, 80, 63.7},   {29, 400, 7.2},
      {57, 400, 14.2}, {113, 400, 28.2}, {207, 400, 51.7}, {1, 16, 6.3},  // exact half: away from zero
      {1, 8, 12.5},    {1, 3, 33.3},     {2, 3, 66.7},     {80, 80, 100.0},
  };
  for (const Case& c : cases) {
    scanner::ScanState scans;
    RawScan raw("/r", PathStyle::kPosix);
    const uint32_t root = raw.add_root({});
    raw.add_file(root, "part.aaa", file_rec(c.part));
    // rest.zzz makes up the difference to the total. It is skipped when the part is the whole (80
    // of 80), so no zero-byte file is added.
    if (c.total > c.part) raw.add_file(root, "rest.zzz", file_rec(c.total - c.part));
    register_scan(scans, "s", std::move(raw));
    auto b = file_type_breakdown(scans, {"s", std::nullopt, 500});
    ASSERT_TRUE(b.ok());
    bool seen = false;
    // The aaa row is searched for rather than taken by position, since rest.zzz is often larger
    // and sorts first.
    for (const TypeGroup& g : b->groups) {
      if (g.extension != "aaa") continue;
      seen = true;
      // Exact equality, not EXPECT_DOUBLE_EQ: rounding to tenths in the stated order must give the
      // very double of the literal.
      EXPECT_EQ(g.percentage, c.percentage) << c.part << " of " << c.total;
    }
    EXPECT_TRUE(seen) << c.part << " of " << c.total;
  }
}

// The parent decides first: /home counts at the top only (/srv/home is refused), while a Users
// folder counts at any depth and in any case (C:\USERS, /mnt/win/Users). Below an accepted parent,
// Public, All Users, Default and default user are refused.
TEST(Profiles, RuleForHomeAndUsersFolders) {
  struct Case {
    const char* parent;
    const char* name;
    bool want;
  } cases[] = {
      {"/home", "ann", true},           {"C:\\Users", "Ann", true},       {"C:\\USERS", "Bob", true},
      {"/mnt/win/Users", "ann", true},  {"C:\\Users", "Public", false},   {"C:\\Users", "All Users", false},
      {"C:\\Users", "default user", false}, {"C:\\Users", "Default", false}, {"/home/ann", "docs", false},
      {"/srv/home", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parent) + " / " + c.name);
    EXPECT_EQ(is_profile_folder(c.parent, c.name), c.want);
  }
}

// profile_folders decides the parent half of the rule from names alone below the root's
// children: it must agree with the rule applied to every folder's real parent path, for
// look-alike names at every depth.
TEST(Profiles, FoldersFoundByNameAgreeWithTheRuleOnPaths) {
  struct Tree {
    const char* root;
    PathStyle style;
  } trees[] = {{"/", PathStyle::kPosix},
               {"/srv/x", PathStyle::kPosix},
               {"/users", PathStyle::kPosix},
               {"C:\\", PathStyle::kWindows},
               {"D:\\Data\\Users", PathStyle::kWindows}};
  // Look-alikes for the parent test: users in three spellings of case, a name that ends in users
  // after a backslash, and usersx with users only as a prefix.
  const char* names[] = {"home", "users", "Users", "x\\users", "ann", "Public", "usersx"};
  for (const Tree& t : trees) {
    SCOPED_TRACE(t.root);
    RawScan raw(t.root, t.style);
    // Three levels of every name below every folder.
    std::vector<uint32_t> level{raw.add_root({})};
    // Each level adds every name below every folder of the level before: 7 + 49 + 343 folders
    // under the root.
    for (int depth = 0; depth < 3; ++depth) {
      std::vector<uint32_t> next;
      for (uint32_t parent : level) {
        for (const char* n : names) next.push_back(raw.add_folder(parent, n, {}));
      }
      level = std::move(next);
    }
    const scanner::ScanIndex ix = scanner::ScanIndex::build(std::move(raw));
    // The root itself (its parent is not in the index) keeps its own test of the text.
    std::vector<uint32_t> want;
    // Index 0 is the root, skipped here and erased from got below, so both sides cover the same
    // folders.
    for (uint32_t i = 1; i < ix.folder_count(); ++i) {
      if (is_profile_folder(ix.folder_path(ix.folder(i).parent), ix.folder_name(i))) want.push_back(i);
    }
    std::vector<uint32_t> got = profile_folders(ix);
    std::erase(got, 0u);
    // Guards against a pass where both lists are empty and agree without testing anything.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want);
  }
}

// ann holds 100 + 300 + 50 = 450 bytes, each file taking 4096 on disk. bob holds 10 bytes with no
// disk size. Public holds 999 bytes but is not a profile.
RawScan home_tree() {
  RawScan raw("/home", PathStyle::kPosix);
  const uint32_t root = raw.add_root({});
  const uint32_t ann = raw.add_folder(root, "ann", {});
  const uint32_t bob = raw.add_folder(root, "bob", {});
  const uint32_t pub = raw.add_folder(root, "Public", {});
  const uint32_t docs = raw.add_folder(ann, "docs", {});
  const uint32_t cache = raw.add_folder(ann, ".cache", {});
  raw.add_file(docs, "cv.pdf", file_rec(100, std::nullopt, 4096));
  raw.add_file(cache, "blob", file_rec(300, std::nullopt, 4096));
  raw.add_file(ann, "song.mp3", file_rec(50, std::nullopt, 4096));
  raw.add_file(bob, "x", file_rec(10));
  raw.add_file(pub, "shared.pdf", file_rec(999));
  return raw;
}

TEST(UserStorage, AttributesProfilesUnderHome) {
  scanner::ScanState scans;
  register_scan(scans, "s1", home_tree());
  auto r = user_storage_report(scans, "s1");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->drive_id, "home");
  // Two profiles, ann and bob; Public is left out by the profile rule.
  ASSERT_EQ(r->users.size(), 2u);
  const UserEntry& ann = r->users[0];
  EXPECT_EQ(ann.username, "ann");
  EXPECT_EQ(ann.user_path, "/home/ann");
  EXPECT_EQ(ann.total_bytes, 450u);
  // 12288 = 3 × 4096, the disk sizes of ann's three files.
  EXPECT_EQ(ann.disk_size_bytes, 12288u);
  EXPECT_EQ(ann.file_count, 3u);
  // docs and .cache are ann's folders; the profile folder itself is not counted.
  EXPECT_EQ(ann.folder_count, 2u);
  EXPECT_EQ(ann.categories, (std::map<std::string, uint64_t>{{"cache", 300}, {"documents", 100}, {"media", 50}}));
  ASSERT_EQ(ann.top_folders.size(), 2u);
  // .cache (300 bytes) comes before docs (100).
  EXPECT_EQ(ann.top_folders[0].path, "/home/ann/.cache");
  // bob's only file has no disk size, so his profile's disk size stays unset instead of becoming
  // zero.
  EXPECT_FALSE(r->users[1].disk_size_bytes.has_value());
  // 460 = 450 + 10; the 999 bytes under Public belong to no one.
  EXPECT_EQ(r->total_attributed_bytes, 460u);

  // A deleted file still counts in the categories, no longer in the profile's total.
  remove_path(scans, "s1", "/home/ann/docs/cv.pdf");
  r = user_storage_report(scans, "s1");
  ASSERT_TRUE(r.ok());
  // 350 = 450 − the removed 100-byte cv.pdf, while the documents category keeps its 100.
  EXPECT_EQ(r->users[0].total_bytes, 350u);
  EXPECT_EQ(r->users[0].categories.at("documents"), 100u);
  EXPECT_EQ(r->users[0].top_folders.size(), 2u);
}

TEST(UserStorage, ScanOfOneProfileAndScanWithoutProfiles) {
  scanner::ScanState scans;
  RawScan one("/home/ann", PathStyle::kPosix);
  one.add_file(one.add_root({}), "a.txt", file_rec(5));
  register_scan(scans, "one", std::move(one));
  RawScan none("/data", PathStyle::kPosix);
  none.add_file(none.add_root({}), "a.txt", file_rec(5));
  register_scan(scans, "none", std::move(none));
  register_without_index(scans, "running");

  // The scan's own root /home/ann is recognised as a profile from its path text, giving one user,
  // ann.
  auto r = user_storage_report(scans, "one");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->users.size(), 1u);
  EXPECT_EQ(r->users[0].username, "ann");
  auto n = user_storage_report(scans, "none");
  ASSERT_TRUE(n.ok());
  EXPECT_TRUE(n->users.empty());
  EXPECT_EQ(n->total_attributed_bytes, 0u);
  // A scan registered without an index is refused with its own message, rather than reported as
  // having no users.
  auto running = user_storage_report(scans, "running");
  ASSERT_FALSE(running.ok());
  EXPECT_EQ(running.error().message, "The scan is still running.");
}

constexpr uint64_t kMiB = 1048576;

// Three folders of one file each, whose sizes are passed in, and optionally a fourth holding 5
// MiB. The extensions put them in media, documents, archives and documents.
RawScan compare_tree(uint64_t grow, uint64_t exact, uint64_t shrink, bool with_only_here) {
  RawScan raw("/r", PathStyle::kPosix);
  const uint32_t root = raw.add_root({});
  raw.add_file(raw.add_folder(root, "grow", {}), "v.mp4", file_rec(grow));
  raw.add_file(raw.add_folder(root, "exact", {}), "d.pdf", file_rec(exact));
  raw.add_file(raw.add_folder(root, "shrink", {}), "z.zip", file_rec(shrink));
  if (with_only_here) raw.add_file(raw.add_folder(root, "only", {}), "t.txt", file_rec(5 * kMiB));
  return raw;
}

TEST(CompareScans, DeltasAndMebibyteThreshold) {
  scanner::ScanState scans;
  // The last two arguments are the truncated flag and the start time in ms, which come back as
  // baseline_started_at_ms and current_started_at_ms.
  register_scan(scans, "base", compare_tree(kMiB, kMiB, 10 * kMiB, false), false, 100);
  register_scan(scans, "cur", compare_tree(2 * kMiB + 1, 2 * kMiB, kMiB, true), false, 200);
  auto c = compare_scans(scans, "base", "cur");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->baseline_started_at_ms, 100);
  EXPECT_EQ(c->current_started_at_ms, 200);
  EXPECT_EQ(c->baseline_root, "/r");
  // Baseline 1 + 1 + 10 = 12 MiB; current 2 MiB + 1 + 2 + 1 + 5 = 10 MiB + 1; delta −2 MiB + 1.
  EXPECT_EQ(c->bytes_delta, static_cast<int64_t>((2 * kMiB + 1 + 2 * kMiB + kMiB + 5 * kMiB) - 12 * kMiB));
  EXPECT_EQ(c->files_delta, 1);
  EXPECT_EQ(c->folders_delta, 1);
  // archives 1 − 10 = −9 MiB; documents (2 − 1) + 5 = +6 MiB with t.txt; media +1 MiB + 1.
  EXPECT_EQ(c->category_deltas, (std::map<std::string, int64_t>{{"archives", -9 * static_cast<int64_t>(kMiB)},
                                                                 {"documents", static_cast<int64_t>(6 * kMiB)},
                                                                 {"media", static_cast<int64_t>(kMiB + 1)}}));
  EXPECT_EQ(c->compared_path, "/r");
  // "/r/exact" grew by exactly 1 MiB: not listed. "/r/only" exists in the current scan only:
  // listed with its whole size, marked new.
  ASSERT_EQ(c->growing_folders.size(), 2u);
  // Listed by delta, largest first: only at +5 MiB comes before grow at +1 MiB + 1.
  EXPECT_EQ(c->growing_folders[0].path, "/r/only");
  EXPECT_EQ(c->growing_folders[0].change, DiffChange::kNew);
  EXPECT_EQ(c->growing_folders[0].baseline_bytes, 0u);
  EXPECT_EQ(c->growing_folders[0].delta_bytes, static_cast<int64_t>(5 * kMiB));
  EXPECT_EQ(c->growing_folders[1].path, "/r/grow");
  EXPECT_EQ(c->growing_folders[1].change, DiffChange::kGrown);
  EXPECT_EQ(c->growing_folders[1].baseline_bytes, kMiB);
  EXPECT_EQ(c->growing_folders[1].current_bytes, 2 * kMiB + 1);
  EXPECT_EQ(c->growing_folders[1].delta_bytes, static_cast<int64_t>(kMiB + 1));
  // One file added (only/t.txt), none removed, three changed in size; one folder added.
  EXPECT_EQ(std::tuple(c->files_added, c->files_removed, c->files_changed, c->folders_added, c->folders_removed),
            std::tuple(1u, 0u, 3u, 1u, 0u));
  // shrink lost 9 MiB; the root /r lost 2 MiB − 1, so it comes second.
  ASSERT_EQ(c->reclaimed_folders.size(), 2u);  // most negative first
  EXPECT_EQ(c->reclaimed_folders[0].name, "shrink");
  EXPECT_EQ(c->reclaimed_folders[0].delta_bytes, -9 * static_cast<int64_t>(kMiB));
  EXPECT_EQ(c->reclaimed_folders[1].path, "/r");

  auto self = compare_scans(scans, "cur", "cur");
  ASSERT_TRUE(self.ok());
  EXPECT_EQ(self->bytes_delta, 0);
  EXPECT_TRUE(self->growing_folders.empty() && self->reclaimed_folders.empty());
  // All three categories still appear, each with a delta of 0, when a scan is compared with
  // itself.
  EXPECT_EQ(self->category_deltas.size(), 3u);
  for (const auto& [k, v] : self->category_deltas) EXPECT_EQ(v, 0) << k;
}

// A home folder scanned twice: a 12 MiB folder deleted (with a subfolder), a 7 MiB folder
// added (with a subfolder), files added, removed and edited.
RawScan home_scan(bool after) {
  // Before the change: 100 + 100 + 50 + 4 MiB + 8 MiB. After: the same docs files, with new.txt in
  // place of old.txt, plus 7 MiB of photos and 10 bytes in tiny.
  RawScan raw("/home/ann", PathStyle::kPosix);
  const uint32_t root = raw.add_root({});
  const uint32_t docs = raw.add_folder(root, "docs", {});
  raw.add_file(docs, "keep.txt", file_rec(100, 5));
  // edit.txt keeps its 100 bytes; only the second file_rec value changes from 5 to 9, and that
  // makes it the one changed file.
  raw.add_file(docs, "edit.txt", file_rec(100, after ? 9 : 5));
  raw.add_file(docs, after ? "new.txt" : "old.txt", file_rec(50));
  if (!after) {
    const uint32_t gone = raw.add_folder(root, "old-project", {});
    raw.add_file(gone, "a.bin", file_rec(4 * kMiB));
    raw.add_file(raw.add_folder(gone, "build", {}), "b.bin", file_rec(8 * kMiB));
  } else {
    const uint32_t fresh = raw.add_folder(root, "photos", {});
    raw.add_file(raw.add_folder(fresh, "2024", {}), "c.jpg", file_rec(7 * kMiB));
    raw.add_file(raw.add_folder(root, "tiny", {}), "t.txt", file_rec(10));  // new but below 1 MiB
  }
  return raw;
}

TEST(CompareScans, FoldersInOneScanOnlyCountWholeAndFilesAreCountedByPath) {
  scanner::ScanState scans;
  register_scan(scans, "before", home_scan(false), false, 100);
  register_scan(scans, "after", home_scan(true), false, 200);
  auto c = compare_scans(scans, "before", "after");
  ASSERT_TRUE(c.ok()) << c.error().message;
  ASSERT_EQ(c->growing_folders.size(), 1u);
  EXPECT_EQ(c->growing_folders[0].path, "/home/ann/photos");  // its subfolder 2024 is not listed again
  EXPECT_EQ(c->growing_folders[0].change, DiffChange::kNew);
  EXPECT_EQ(c->growing_folders[0].current_bytes, 7 * kMiB);
  ASSERT_EQ(c->reclaimed_folders.size(), 2u);
  EXPECT_EQ(c->reclaimed_folders[0].path, "/home/ann/old-project");
  EXPECT_EQ(c->reclaimed_folders[0].change, DiffChange::kRemoved);
  // 12 MiB = 4 MiB a.bin + 8 MiB build/b.bin, counted whole, with the subfolder not listed on its
  // own.
  EXPECT_EQ(c->reclaimed_folders[0].baseline_bytes, 12 * kMiB);
  EXPECT_EQ(c->reclaimed_folders[0].delta_bytes, -12 * static_cast<int64_t>(kMiB));
  // /home/ann went from 12 MiB + 250 to 7 MiB + 260 bytes, so it shrank.
  EXPECT_EQ(c->reclaimed_folders[1].path, "/home/ann");
  EXPECT_EQ(c->reclaimed_folders[1].change, DiffChange::kShrunk);
  // Added: new.txt, c.jpg, t.txt; removed: old.txt, a.bin, b.bin; changed: edit.txt. The net
  // file delta (0) hides all of that.
  EXPECT_EQ(c->files_delta, 0);
  EXPECT_EQ(std::tuple(c->files_added, c->files_removed, c->files_changed), std::tuple(3u, 3u, 1u));
  // Added: photos, 2024 and tiny. Removed: old-project and build.
  EXPECT_EQ(std::tuple(c->folders_added, c->folders_removed), std::tuple(3u, 2u));

  // Deleting through Varnolt after the scan counts like a deletion on disk.
  remove_path(scans, "after", "/home/ann/photos");
  auto d = compare_scans(scans, "before", "after");
  ASSERT_TRUE(d.ok());
  ASSERT_TRUE(d->growing_folders.empty());
  // c.jpg leaves with photos, so only new.txt and t.txt remain added.
  EXPECT_EQ(d->files_added, 2u);
}

TEST(CompareScans, RootsInsideOneAnotherCompareTheSharedFolderAndUnrelatedRootsAreRefused) {
  scanner::ScanState scans;
  register_scan(scans, "home", home_scan(false));
  RawScan docs("/home/ann/docs", PathStyle::kPosix);
  const uint32_t root = docs.add_root({});
  docs.add_file(root, "keep.txt", file_rec(100, 5));
  docs.add_file(root, "big.iso", file_rec(3 * kMiB));
  register_scan(scans, "docs", std::move(docs));
  RawScan other("/srv/data", PathStyle::kPosix);
  other.add_file(other.add_root({}), "x", file_rec(1));
  register_scan(scans, "other", std::move(other));

  for (auto [base, cur] : {std::pair{"home", "docs"}, std::pair{"docs", "home"}}) {
    SCOPED_TRACE(base);
    auto c = compare_scans(scans, base, cur);
    ASSERT_TRUE(c.ok()) << c.error().message;
    // Both directions compare the deeper root, /home/ann/docs, which both scans hold.
    EXPECT_EQ(c->compared_path, "/home/ann/docs");
    // docs in the home scan holds keep.txt, edit.txt and old.txt: 250 bytes. The docs scan holds
    // keep.txt and big.iso: 3 MiB + 100.
    const int64_t grown = static_cast<int64_t>(3 * kMiB + 100) - 250;
    EXPECT_EQ(c->bytes_delta, std::string_view(base) == "home" ? grown : -grown);  // old-project is outside
  }
  auto unrelated = compare_scans(scans, "home", "other");
  ASSERT_FALSE(unrelated.ok());
  EXPECT_EQ(unrelated.error().kind, ErrorKind::kInvalidArgument);
  EXPECT_EQ(unrelated.error().message, "These scans have no folder in common: /home/ann and /srv/data.");
  // Once docs is removed from the home scan, the shared folder is in only one scan, and the
  // comparison is refused with the second message.
  remove_path(scans, "home", "/home/ann/docs");
  auto gone = compare_scans(scans, "home", "docs");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message, "The folder /home/ann/docs is not in both scans.");
}

// Folders are matched by equal paths also when one scan's root lies inside the other's
// tree: the baseline of a subfolder against the current scan of its parent, and back.
TEST(CompareScans, FoldersMatchWhenOneRootLiesInsideTheOther) {
  // Builds root/big/v.mp4 holding the given bytes, or root/sub/big/v.mp4 when nested, so the
  // nested tree's sub matches the other tree's root.
  auto tree = [](const char* root, PathStyle style, bool nested, uint64_t bytes) {
    RawScan raw(root, style);
    uint32_t f = raw.add_root({});
    if (nested) f = raw.add_folder(f, "sub", {});
    raw.add_file(raw.add_folder(f, "big", {}), "v.mp4", file_rec(bytes));
    return raw;
  };
  struct Case {
    const char* base_root;
    bool base_nested;
    const char* cur_root;
    bool cur_nested;
    const char* grown;
  } cases[] = {
      {"/r/sub", false, "/r", true, "/r/sub/big"},
      {"/r", true, "/r/sub", false, "/r/sub/big"},
      {"/", true, "/sub", false, "/sub/big"},
      {"C:\\Data\\sub", false, "C:\\Data", true, "C:\\Data\\sub\\big"},
      {"C:\\", true, "C:\\sub", false, "C:\\sub\\big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base_root) + " against " + c.cur_root);
    // A root that starts with '/' is POSIX; the drive-letter roots are Windows.
    const PathStyle style = c.base_root[0] == '/' ? PathStyle::kPosix : PathStyle::kWindows;
    scanner::ScanState scans;
    register_scan(scans, "base", tree(c.base_root, style, c.base_nested, kMiB));
    register_scan(scans, "cur", tree(c.cur_root, style, c.cur_nested, 3 * kMiB));
    auto r = compare_scans(scans, "base", "cur");
    ASSERT_TRUE(r.ok());
    // The folders both scans hold: the grown one and the subfolder holding it.
    ASSERT_EQ(r->growing_folders.size(), 2u);
    std::vector<std::string> paths{r->growing_folders[0].path, r->growing_folders[1].path};
    std::sort(paths.begin(), paths.end());
    // After sorting, the longer path, the grown big folder, is second.
    EXPECT_EQ(paths[1], c.grown);
    // Both rows grew by the same 2 MiB, so whichever comes first shows it.
    EXPECT_EQ(r->growing_folders[0].delta_bytes, static_cast<int64_t>(2 * kMiB));
  }
}

TEST(CompareScans, NotFoundAndInProgressTexts) {
  scanner::ScanState scans;
  register_scan(scans, "a", compare_tree(1, 1, 1, false));
  // A scan without an index counts as still in progress, yet the error kind is kNotFound, the same
  // as for an unknown id.
  register_without_index(scans, "run");
  struct Case {
    const char* base;
    const char* cur;
    const char* text;
  } cases[] = {
      {"x", "y", "Baseline scan x not found."},
      {"a", "y", "Current scan y not found."},
      {"run", "a", "Baseline scan still in progress"},
      {"a", "run", "Current scan still in progress"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = compare_scans(scans, c.base, c.cur);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::kNotFound);
    EXPECT_EQ(r.error().message, c.text);
  }
}

}  // namespace
}  // namespace varnolt::analysis
