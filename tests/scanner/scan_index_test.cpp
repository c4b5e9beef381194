#include "scanner/scan_index.h"
#include "core/case_fold.h"

#include "core/path_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <functional>
#include <string>

namespace varnolt::scanner {
namespace {

FileRecord file_meta(uint64_t size, std::optional<uint64_t> disk = std::nullopt, int64_t mtime = kNoTime) {
  FileRecord r;
  r.size_bytes = size;
  if (disk) {
    r.disk_size_bytes = *disk;
    r.flags |= record_flags::kDiskKnown;
  }
  r.modified_at_ms = mtime;
  return r;
}

// A small tree, built out of order as a walker would:
//   /r: b(7), a.txt(5), B/ { x(10) }, a/ { z(1, no disk), sub/ { y(2) } }, c/ (empty)
struct Fixture {
  RawScan raw{"/r", PathStyle::kPosix};
  Fixture() {
    uint32_t root = raw.add_root({});
    raw.add_file(root, "b", file_meta(7, 8));
    uint32_t big = raw.add_folder(root, "B", {});
    uint32_t a = raw.add_folder(root, "a", {});
    raw.add_file(root, "a.txt", file_meta(5, 8));
    raw.add_folder(root, "c", {});
    raw.add_file(big, "x", file_meta(10, 12));
    uint32_t sub = raw.add_folder(a, "sub", {});
    raw.add_file(a, "z", file_meta(1));
    raw.add_file(sub, "y", file_meta(2, 4));
  }
};

TEST(ScanIndexBuild, SortsIntoPathOrderAndSumsTotals) {
  ScanIndex ix = ScanIndex::build(Fixture().raw);
  ASSERT_EQ(ix.folder_count(), 5u);
  std::vector<std::string> folders, files;
  for (uint32_t i = 0; i < ix.folder_count(); ++i) folders.push_back(ix.folder_path(i));
  for (uint32_t i = 0; i < ix.file_count(); ++i) files.push_back(ix.file_path(i));
  EXPECT_EQ(folders, (std::vector<std::string>{"/r", "/r/B", "/r/a", "/r/a/sub", "/r/c"}));
  // Component-wise order: /r/a/sub/y sorts before /r/a/z, and /r/a/... before /r/a.txt.
  EXPECT_EQ(files, (std::vector<std::string>{"/r/B/x", "/r/a/sub/y", "/r/a/z", "/r/a.txt", "/r/b"}));

  const FolderTotals& root = ix.totals(0);
  EXPECT_EQ(root.size_bytes, 25u);
  EXPECT_EQ(root.file_count, 5u);
  EXPECT_EQ(root.folder_count, 4u);
  EXPECT_FALSE(root.disk_known);  // z has no on-disk size
  EXPECT_FALSE(ix.totals(*ix.find_folder("/r/a")).disk_known);
  const FolderTotals& big = ix.totals(*ix.find_folder("/r/B"));
  EXPECT_TRUE(big.disk_known);
  EXPECT_EQ(big.disk_size_bytes, 12u);
  EXPECT_EQ(ix.folder_depth(*ix.find_folder("/r/a/sub")), 2u);
  EXPECT_EQ(ix.file_depth(*ix.find_file("/r/a/sub/y")), 3u);
}

TEST(ScanIndexBuild, DisplayOrderIsSizeThenNameBytes) {
  RawScan raw("/r", PathStyle::kPosix);
  uint32_t root = raw.add_root({});
  raw.add_file(root, "a", file_meta(3));
  raw.add_file(root, "B", file_meta(3));
  raw.add_file(root, "big", file_meta(9));
  ScanIndex ix = ScanIndex::build(std::move(raw));
  std::vector<std::string> names;
  for (uint32_t f : ix.child_files(0)) names.emplace_back(ix.file_name(f));
  EXPECT_EQ(names, (std::vector<std::string>{"big", "B", "a"}));
}

// A large index orders its lists on two threads, folders and files in display order:
// size descending, equal sizes by name bytes, each list a permutation of its name list.
TEST(ScanIndexBuild, LargeIndexesKeepTheDisplayOrder) {
  RawScan raw("/r", PathStyle::kPosix);
  const uint32_t root = raw.add_root({});
  std::mt19937 rng(11);
  std::vector<uint32_t> folders{root};
  for (int d = 0; d < 300; ++d) folders.push_back(raw.add_folder(folders[rng() % folders.size()], "d" + std::to_string(rng() % 1000) + "_" + std::to_string(d), {}));
  for (int i = 0; i < 130000; ++i) {
    // Few distinct sizes, so many ties must fall back to name order.
    raw.add_file(folders[rng() % folders.size()], "f" + std::to_string(rng() % 1000) + "_" + std::to_string(i), file_meta(rng() % 50));
  }
  ScanIndex ix = ScanIndex::build(std::move(raw));
  size_t listed = 0;
  for (uint32_t f = 0; f < ix.folder_count(); ++f) {
    const auto files = ix.child_files(f);
    listed += files.size();
    for (size_t k = 1; k < files.size(); ++k) {
      const uint64_t a = ix.file(files[k - 1]).size_bytes, b = ix.file(files[k]).size_bytes;
      ASSERT_TRUE(a > b || (a == b && ix.file_name(files[k - 1]) < ix.file_name(files[k]))) << "folder " << f;
    }
    const auto sub = ix.child_folders(f);
    for (size_t k = 1; k < sub.size(); ++k) {
      const uint64_t a = ix.totals(sub[k - 1]).size_bytes, b = ix.totals(sub[k]).size_bytes;
      ASSERT_TRUE(a > b || (a == b && ix.folder_name(sub[k - 1]) < ix.folder_name(sub[k]))) << "folder " << f;
    }
    std::vector<uint32_t> shown(files.begin(), files.end());
    std::sort(shown.begin(), shown.end());
    ASSERT_TRUE(std::adjacent_find(shown.begin(), shown.end()) == shown.end());
    for (uint32_t c : files) ASSERT_EQ(ix.file(c).parent, f);
  }
  EXPECT_EQ(listed, 130000u);
}

TEST(ScanIndexLookup, FindsExactPathsOnly) {
  ScanIndex ix = ScanIndex::build(Fixture().raw);
  EXPECT_EQ(ix.find_folder("/r"), 0u);
  EXPECT_TRUE(ix.find_folder("/r/a/sub"));
  EXPECT_TRUE(ix.find_file("/r/a/sub/y"));
  for (std::string missing : {"/r/A", "/r/a/", "/r/a//sub", "/rr", "/r/x", "/r/a/sub/y"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(ix.find_folder(missing));
  }
  EXPECT_FALSE(ix.find_file("/r/a"));
  EXPECT_FALSE(ix.find_file("/r/a/Z"));
}

TEST(ScanIndexLookup, DriveAndSlashRootsJoinWithoutDoubledSeparators) {
  RawScan raw("D:\\", PathStyle::kWindows);
  uint32_t root = raw.add_root({});
  uint32_t users = raw.add_folder(root, "Users", {});
  raw.add_file(users, "f.txt", file_meta(1));
  ScanIndex ix = ScanIndex::build(std::move(raw));
  EXPECT_EQ(ix.folder_name(0), "D:\\");
  EXPECT_EQ(ix.file_path(0), "D:\\Users\\f.txt");
  EXPECT_EQ(ix.find_file("D:\\Users\\f.txt"), 0u);

  RawScan slash("/", PathStyle::kPosix);
  uint32_t r = slash.add_root({});
  slash.add_file(r, "vmlinuz", file_meta(1));
  ScanIndex s = ScanIndex::build(std::move(slash));
  EXPECT_EQ(s.file_path(0), "/vmlinuz");
  EXPECT_EQ(s.find_file("/vmlinuz"), 0u);
}

TEST(ScanIndexRemove, SubtractsOnceAndSaturates) {
  ScanIndex ix = ScanIndex::build(Fixture().raw);
  ix.remove_path("/r/a");
  ix.remove_path("/r/a");
  ix.remove_path("/r/nothing");
  EXPECT_EQ(ix.totals(0).size_bytes, 22u);
  EXPECT_EQ(ix.totals(0).file_count, 3u);
  EXPECT_EQ(ix.totals(0).folder_count, 2u);
  EXPECT_TRUE(ix.folder_removed(*ix.find_folder("/r/a/sub")));
  EXPECT_TRUE(ix.file_removed(*ix.find_file("/r/a/sub/y")));
  EXPECT_FALSE(ix.totals(0).disk_known);  // never recomputed upward

  ix.remove_path("/r/B/x");
  ix.remove_path("/r/B/x");
  EXPECT_EQ(ix.totals(*ix.find_folder("/r/B")).size_bytes, 0u);
  EXPECT_EQ(ix.totals(*ix.find_folder("/r/B")).disk_size_bytes, 0u);
  EXPECT_EQ(ix.totals(0).size_bytes, 12u);
  EXPECT_EQ(ix.subtree_entry_count(0), 5u);  // root, B, c, a.txt, b
}

// Every visible entry is either a real node or counted in pruned_nodes.
void expect_accounted(const ScanIndex& ix, const MaterializedTree& t) {
  uint64_t real = 0;
  for (const TreeNode& n : t.nodes) real += n.kind == TreeNode::Kind::kRemainder ? 0 : 1;
  EXPECT_EQ(real + t.pruned_nodes, ix.subtree_entry_count(0));
}

TEST(ScanIndexMaterialize, CapsChildrenWithRemainder) {
  ScanIndex ix = ScanIndex::build(Fixture().raw);  // root has 5 children
  for (uint32_t a : {0u, 1u, 2u}) {
    SCOPED_TRACE(a);
    MaterializedTree t = ix.materialize(a);
    ASSERT_EQ(t.nodes[0].child_count, 2u);
    const TreeNode& first = t.nodes[t.nodes[0].first_child];
    EXPECT_EQ(first.kind, TreeNode::Kind::kFolder);  // B (10) beats b (7)
    EXPECT_EQ(ix.folder_name(first.index), "B");
    const TreeNode& rest = t.nodes[t.nodes[0].first_child + 1];
    ASSERT_EQ(rest.kind, TreeNode::Kind::kRemainder);
    const RemainderTotals& r = t.remainders[rest.remainder];
    EXPECT_EQ(r.replaced_children, 4u);
    EXPECT_EQ(r.size_bytes, 15u);
    EXPECT_EQ(r.file_count, 4u);
    EXPECT_EQ(r.folder_count, 3u);
    EXPECT_FALSE(r.disk_size_bytes);
    expect_accounted(ix, t);
  }
  MaterializedTree five = ix.materialize(5);  // exactly m: folders first, then files
  ASSERT_EQ(five.nodes[0].child_count, 5u);
  std::vector<TreeNode::Kind> kinds;
  for (uint32_t k = 0; k < 5; ++k) kinds.push_back(five.nodes[five.nodes[0].first_child + k].kind);
  using K = TreeNode::Kind;
  EXPECT_EQ(kinds, (std::vector<K>{K::kFolder, K::kFolder, K::kFolder, K::kFile, K::kFile}));
  EXPECT_EQ(five.pruned_nodes, 0u);

  MaterializedTree four = ix.materialize(4);  // m + 1 children: m - 1 shown + remainder of 2
  ASSERT_EQ(four.nodes[0].child_count, 4u);
  EXPECT_EQ(four.remainders.at(0).replaced_children, 2u);
  expect_accounted(ix, four);
  EXPECT_EQ(remainder_name(1), "Other (1 item)");
  EXPECT_EQ(remainder_name(1234), "Other (1234 items)");
}

TEST(ScanIndexMaterialize, EmptyRootAndNoFolders) {
  RawScan raw("/e", PathStyle::kPosix);
  raw.add_root({});
  MaterializedTree t = ScanIndex::build(std::move(raw)).materialize(100);
  ASSERT_EQ(t.nodes.size(), 1u);
  EXPECT_FALSE(t.placeholder);
  EXPECT_EQ(t.nodes[0].child_count, 0u);
  EXPECT_TRUE(ScanIndex().materialize(100).placeholder);
}

TEST(ScanIndexMaterialize, CutsDeepChainsAtTheLevelCap) {
  RawScan raw("/d", PathStyle::kPosix);
  uint32_t f = raw.add_root({});
  for (int i = 0; i < 300; ++i) f = raw.add_folder(f, "n", {});
  raw.add_file(f, "leaf", file_meta(1));
  ScanIndex ix = ScanIndex::build(std::move(raw));
  MaterializedTree t = ix.materialize(100);
  uint32_t depth = 0;
  for (uint32_t n = 0; t.nodes[n].child_count > 0; n = t.nodes[n].first_child) ++depth;
  EXPECT_EQ(depth, kMaxTreeDepth);
  EXPECT_EQ(t.pruned_nodes, 301u + 1u - 257u);
  expect_accounted(ix, t);
}

TEST(ScanIndexMaterialize, StaysWithinTheNodeBudget) {
  // 400 folders of 400 files: 160 401 entries, more than the budget at full depth.
  RawScan raw("/w", PathStyle::kPosix);
  uint32_t root = raw.add_root({});
  for (int d = 0; d < 400; ++d) {
    uint32_t dir = raw.add_folder(root, "d" + std::to_string(d), {});
    for (int i = 0; i < 400; ++i) raw.add_file(dir, "f" + std::to_string(i), file_meta(i));
  }
  ScanIndex ix = ScanIndex::build(std::move(raw));
  MaterializedTree t = ix.materialize(500);
  EXPECT_LE(t.nodes.size(), kNodeBudget);
  EXPECT_EQ(t.nodes.size(), 401u);  // depth 2 would need 160 401 nodes, so the tree stops at 1
  expect_accounted(ix, t);
  MaterializedTree capped = ix.materialize(100);  // 100 children each: fits at full depth
  EXPECT_EQ(capped.nodes.size(), 1u + 100u + 99u * 100u);
  expect_accounted(ix, capped);
}

TEST(ScanIndexChildren, SortsFiltersAndCaches) {
  RawScan raw("/s", PathStyle::kPosix);
  uint32_t root = raw.add_root({});
  uint32_t docs = raw.add_folder(root, "Docs", {});
  raw.add_file(docs, "x", file_meta(1));
  raw.add_file(root, "annual-report.pdf", file_meta(4, std::nullopt, 100));
  raw.add_file(root, "b", file_meta(4));
  raw.add_file(root, "A", file_meta(4, std::nullopt, 50));
  ScanIndex ix = ScanIndex::build(std::move(raw));
  auto names = [&](const std::vector<ChildRef>& l) {
    std::vector<std::string> out;
    for (const ChildRef& c : l) out.emplace_back(c.is_folder ? ix.folder_name(c.index) : ix.file_name(c.index));
    return out;
  };
  // Equal sizes go by path ascending in both directions.
  EXPECT_EQ(names(*ix.sorted_children(0, "", ChildSort::kSize, true)),
            (std::vector<std::string>{"A", "annual-report.pdf", "b", "Docs"}));
  EXPECT_EQ(names(*ix.sorted_children(0, "", ChildSort::kSize, false)),
            (std::vector<std::string>{"Docs", "A", "annual-report.pdf", "b"}));
  EXPECT_EQ(names(*ix.sorted_children(0, "", ChildSort::kCount, true)).front(), "Docs");
  EXPECT_EQ(names(*ix.sorted_children(0, "", ChildSort::kName, false)),
            (std::vector<std::string>{"A", "annual-report.pdf", "b", "Docs"}));
  EXPECT_EQ(names(*ix.sorted_children(0, "", ChildSort::kModified, true)),
            (std::vector<std::string>{"annual-report.pdf", "A", "Docs", "b"}));
  EXPECT_EQ(names(*ix.sorted_children(0, "report", ChildSort::kSize, true)),
            (std::vector<std::string>{"annual-report.pdf"}));

  auto cached = ix.sorted_children(0, "", ChildSort::kSize, true);
  EXPECT_EQ(cached, ix.sorted_children(0, "", ChildSort::kSize, true));
  ix.remove_path("/s/b");
  auto fresh = ix.sorted_children(0, "", ChildSort::kSize, true);
  EXPECT_NE(cached, fresh);
  EXPECT_EQ(fresh->size(), 3u);
}

TEST(ScanIndexRaw, RoundTripsWithoutRemovedEntries) {
  ScanIndex ix = ScanIndex::build(Fixture().raw);
  ix.remove_path("/r/a/sub");
  RawScan raw = ix.to_raw();
  raw.rename_file(0, "renamed");  // B/x in the original order
  ScanIndex again = ScanIndex::build(std::move(raw));
  EXPECT_EQ(again.folder_count(), 4u);
  EXPECT_EQ(again.file_count(), 4u);
  EXPECT_TRUE(again.find_file("/r/B/renamed"));
  EXPECT_EQ(again.totals(0).size_bytes, 23u);
}

TEST(ScanNames, ExtensionsAndLowerCasing) {
  EXPECT_EQ(extension_of("Photo.JPG"), "jpg");
  EXPECT_EQ(extension_of(".bashrc"), std::nullopt);
  EXPECT_EQ(extension_of("noext"), std::nullopt);
  EXPECT_EQ(extension_of("trailing."), "");
  EXPECT_EQ(extension_of("a.tar.GZ"), "gz");
  EXPECT_EQ(lower_utf8("ÀÉÖ ΣΑ ДОК"), "àéö σα док");
  EXPECT_EQ(lower_utf8("bad\xff\xfe"), "bad\xff\xfe");
  EXPECT_EQ(root_name_of("/home/ann/", PathStyle::kPosix), "ann");
  EXPECT_EQ(root_name_of("/", PathStyle::kPosix), "/");
  EXPECT_EQ(root_name_of("D:\\", PathStyle::kWindows), "D:\\");
}

}  // namespace
}  // namespace varnolt::scanner

namespace varnolt::scanner {
namespace {

TEST(ScanIndexLookup, FindsPathsByIdSkippingRemoved) {
  ScanIndex ix = ScanIndex::build(Fixture().raw);
  for (std::string p : {"/r", "/r/a/sub", "/r/a/sub/y", "/r/b"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(ix.find_path_by_id(fnv1a64(p)), p);
  }
  ix.remove_path("/r/a/sub");
  EXPECT_FALSE(ix.find_path_by_id(fnv1a64("/r/a/sub/y")));
  EXPECT_FALSE(ix.find_path_by_id(fnv1a64("/r/nope")));

  RawScan slash("/", PathStyle::kPosix);
  slash.add_file(slash.add_root({}), "etc", file_meta(1));
  EXPECT_EQ(ScanIndex::build(std::move(slash)).find_path_by_id(fnv1a64("/etc")), "/etc");
}

}  // namespace
}  // namespace varnolt::scanner
