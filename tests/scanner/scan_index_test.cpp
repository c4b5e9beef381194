/*
 * Checks how ScanIndex turns a RawScan, whose folders and files may arrive in any order, into
 * path-ordered tables with per-folder totals. It also checks how that index answers lookups by
 * path and by path id, sorts and filters children, removes subtrees, builds a capped tree for
 * display and converts back to a RawScan. Most tests call add_root first, then add_folder and
 * add_file, each returning the raw index that later entries use as their parent. They then call
 * ScanIndex::build and read the result through the index's accessors. The last tests exercise
 * FileTable's packed records and NameArena's shared name bytes on their own.
 */
#include "scanner/scan_index.h"
#include "core/case_fold.h"

#include "core/path_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <functional>
#include <set>
#include <string>

namespace varnolt::scanner {
namespace {

// Builds the metadata the tests attach to a file. The on-disk size counts only when given, and
// kDiskKnown is set with it, so a file built without one leaves every enclosing folder's
// disk_known false. mtime defaults to kNoTime.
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
    // Totals used below: sizes 7 + 5 + 10 + 1 + 2 = 25 bytes in 5 files and 4 folders under the
    // root, with on-disk sizes 8, 8, 12 and 4 and z's missing.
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
  // After build, folder 0 is the root, which later tests rely on through totals(0).
  ScanIndex ix = ScanIndex::build(Fixture().raw);
  ASSERT_EQ(ix.folder_count(), 5u);
  std::vector<std::string> folders, files;
  for (uint32_t i = 0; i < ix.folder_count(); ++i) folders.push_back(ix.folder_path(i));
  for (uint32_t i = 0; i < ix.file_count(); ++i) files.push_back(ix.file_path(i));
  // Folder names compare by bytes and are not case-folded, so uppercase B sorts before lowercase
  // a.
  EXPECT_EQ(folders, (std::vector<std::string>{"/r", "/r/B", "/r/a", "/r/a/sub", "/r/c"}));
  // Component-wise order: /r/a/sub/y sorts before /r/a/z, and /r/a/... before /r/a.txt.
  EXPECT_EQ(files, (std::vector<std::string>{"/r/B/x", "/r/a/sub/y", "/r/a/z", "/r/a.txt", "/r/b"}));

  // Totals cover the whole subtree, not just direct children: 25 bytes, 5 files, and 4 folders (B,
  // a, sub, c) that do not include the root itself.
  const FolderTotals& root = ix.totals(0);
  EXPECT_EQ(root.size_bytes, 25u);
  EXPECT_EQ(root.file_count, 5u);
  EXPECT_EQ(root.folder_count, 4u);
  EXPECT_FALSE(root.disk_known);  // z has no on-disk size
  // One file without a disk size makes every ancestor's disk total unknown, so both a and the root
  // report false. B, whose only file x has 12 bytes on disk, stays known.
  EXPECT_FALSE(ix.totals(*ix.find_folder("/r/a")).disk_known);
  const FolderTotals& big = ix.totals(*ix.find_folder("/r/B"));
  EXPECT_TRUE(big.disk_known);
  EXPECT_EQ(big.disk_size_bytes, 12u);
  // Depth counts steps from the root at 0: sub is two folders down, and y inside it is three.
  EXPECT_EQ(ix.folder_depth(*ix.find_folder("/r/a/sub")), 2u);
  EXPECT_EQ(ix.file_depth(*ix.find_file("/r/a/sub/y")), 3u);
}

TEST(ScanIndexBuild, DisplayOrderIsSizeThenNameBytes) {
  RawScan raw("/r", PathStyle::kPosix);
  uint32_t root = raw.add_root({});
  raw.add_file(root, "a", file_meta(3));
  raw.add_file(root, "B", file_meta(3));
  raw.add_file(root, "big", file_meta(9));
  // Sizes are 9, 3 and 3, so big comes first. The tie between B and a goes by name bytes, and 'B'
  // (0x42) sorts before 'a' (0x61).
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
  // A fixed seed keeps the generated tree, and so every assertion, reproducible.
  std::mt19937 rng(11);
  std::vector<uint32_t> folders{root};
  // Each new folder picks an existing folder as its parent, so parents are always added before
  // children. The _d suffix keeps sibling names unique.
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
      // Adjacent pairs must be strictly ordered, which also rules out two files comparing equal
      // within one folder.
      const uint64_t a = ix.file(files[k - 1]).size_bytes, b = ix.file(files[k]).size_bytes;
      ASSERT_TRUE(a > b || (a == b && ix.file_name(files[k - 1]) < ix.file_name(files[k]))) << "folder " << f;
    }
    const auto sub = ix.child_folders(f);
    for (size_t k = 1; k < sub.size(); ++k) {
      // Folders sort by their subtree total rather than by their own files, with the same name
      // tie-break.
      const uint64_t a = ix.totals(sub[k - 1]).size_bytes, b = ix.totals(sub[k]).size_bytes;
      ASSERT_TRUE(a > b || (a == b && ix.folder_name(sub[k - 1]) < ix.folder_name(sub[k]))) << "folder " << f;
    }
    // Sorting a copy and scanning for equal neighbours catches a file listed twice. Together with
    // the parent check and the sum of 130000 below, this shows every file appears once, in its own
    // folder's list.
    std::vector<uint32_t> shown(files.begin(), files.end());
    std::sort(shown.begin(), shown.end());
    ASSERT_TRUE(std::adjacent_find(shown.begin(), shown.end()) == shown.end());
    for (uint32_t c : files) ASSERT_EQ(ix.file(c).parent, f);
  }
  EXPECT_EQ(listed, 130000u);
}

TEST(ScanIndexLookup, FindsExactPathsOnly) {
  ScanIndex ix = ScanIndex::build(Fixture().raw);
  // find_folder returns an optional index; comparing it with 0u checks that the root resolves to
  // folder 0.
  EXPECT_EQ(ix.find_folder("/r"), 0u);
  EXPECT_TRUE(ix.find_folder("/r/a/sub"));
  EXPECT_TRUE(ix.find_file("/r/a/sub/y"));
  // Lookups match exact paths only. There is no case folding under POSIX, no tolerance for a
  // trailing or doubled separator and no prefix match, and a file's path is not a folder.
  for (std::string missing : {"/r/A", "/r/a/", "/r/a//sub", "/rr", "/r/x", "/r/a/sub/y"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(ix.find_folder(missing));
  }
  // The reverse also holds: a folder path is never a file, and the case of the last component
  // matters.
  EXPECT_FALSE(ix.find_file("/r/a"));
  EXPECT_FALSE(ix.find_file("/r/a/Z"));
}

TEST(ScanIndexLookup, DriveAndSlashRootsJoinWithoutDoubledSeparators) {
  // A root that already ends in a separator, such as a drive root, keeps that text as its folder
  // name, and joining children adds no second separator.
  RawScan raw("D:\\", PathStyle::kWindows);
  uint32_t root = raw.add_root({});
  uint32_t users = raw.add_folder(root, "Users", {});
  raw.add_file(users, "f.txt", file_meta(1));
  ScanIndex ix = ScanIndex::build(std::move(raw));
  EXPECT_EQ(ix.folder_name(0), "D:\\");
  EXPECT_EQ(ix.file_path(0), "D:\\Users\\f.txt");
  EXPECT_EQ(ix.find_file("D:\\Users\\f.txt"), 0u);

  // The POSIX root works the same way: '/' joined with 'vmlinuz' gives '/vmlinuz'.
  RawScan slash("/", PathStyle::kPosix);
  uint32_t r = slash.add_root({});
  slash.add_file(r, "vmlinuz", file_meta(1));
  ScanIndex s = ScanIndex::build(std::move(slash));
  EXPECT_EQ(s.file_path(0), "/vmlinuz");
  EXPECT_EQ(s.find_file("/vmlinuz"), 0u);
}

TEST(ScanIndexRemove, SubtractsOnceAndSaturates) {
  ScanIndex ix = ScanIndex::build(Fixture().raw);
  // Removing /r/a takes away z (1 byte), sub and y (2 bytes): 25 − 3 = 22 bytes, 5 − 2 = 3 files
  // and 4 − 2 = 2 folders. The repeated call and the unknown path must change nothing.
  ix.remove_path("/r/a");
  ix.remove_path("/r/a");
  ix.remove_path("/r/nothing");
  EXPECT_EQ(ix.totals(0).size_bytes, 22u);
  EXPECT_EQ(ix.totals(0).file_count, 3u);
  EXPECT_EQ(ix.totals(0).folder_count, 2u);
  // Removed entries keep their indices and are only flagged, so find_folder and find_file still
  // resolve them.
  EXPECT_TRUE(ix.folder_removed(*ix.find_folder("/r/a/sub")));
  EXPECT_TRUE(ix.file_removed(*ix.find_file("/r/a/sub/y")));
  EXPECT_FALSE(ix.totals(0).disk_known);  // never recomputed upward

  // Removing x leaves B at zero for both sizes, and the root drops to 22 − 10 = 12. The repeated
  // removal keeps B at zero.
  ix.remove_path("/r/B/x");
  ix.remove_path("/r/B/x");
  EXPECT_EQ(ix.totals(*ix.find_folder("/r/B")).size_bytes, 0u);
  EXPECT_EQ(ix.totals(*ix.find_folder("/r/B")).disk_size_bytes, 0u);
  EXPECT_EQ(ix.totals(0).size_bytes, 12u);
  EXPECT_EQ(ix.subtree_entry_count(0), 5u);  // root, B, c, a.txt, b
}

// Every visible entry is either a real node or counted in pruned_nodes.
void expect_accounted(const ScanIndex& ix, const MaterializedTree& t) {
  // Remainder nodes stand for hidden children and are not entries themselves, so only folder and
  // file nodes count as real.
  uint64_t real = 0;
  for (const TreeNode& n : t.nodes) real += n.kind == TreeNode::Kind::kRemainder ? 0 : 1;
  EXPECT_EQ(real + t.pruned_nodes, ix.subtree_entry_count(0));
}

TEST(ScanIndexMaterialize, CapsChildrenWithRemainder) {
  ScanIndex ix = ScanIndex::build(Fixture().raw);  // root has 5 children
  // Caps of 0, 1 and 2 all give two children, so the cap is raised to at least two: one real child
  // plus a remainder.
  for (uint32_t a : {0u, 1u, 2u}) {
    SCOPED_TRACE(a);
    MaterializedTree t = ix.materialize(a);
    ASSERT_EQ(t.nodes[0].child_count, 2u);
    // In display order the root's children are B (10), b (7), a.txt (5), a (3, from z plus y) and
    // c (0). Only the largest one survives.
    const TreeNode& first = t.nodes[t.nodes[0].first_child];
    EXPECT_EQ(first.kind, TreeNode::Kind::kFolder);  // B (10) beats b (7)
    EXPECT_EQ(ix.folder_name(first.index), "B");
    const TreeNode& rest = t.nodes[t.nodes[0].first_child + 1];
    ASSERT_EQ(rest.kind, TreeNode::Kind::kRemainder);
    const RemainderTotals& r = t.remainders[rest.remainder];
    // The remainder folds the other four: 7 + 5 + 3 + 0 = 15 bytes, the files b, a.txt, z and y,
    // and the folders a, sub and c. Its disk size is empty because z's is unknown.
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
  // remainder_name uses the singular for one item and the plural otherwise.
  EXPECT_EQ(remainder_name(1), "Other (1 item)");
  EXPECT_EQ(remainder_name(1234), "Other (1234 items)");
}

TEST(ScanIndexMaterialize, EmptyRootAndNoFolders) {
  RawScan raw("/e", PathStyle::kPosix);
  raw.add_root({});
  // A root with no children still yields its own node and is not a placeholder. Only a
  // default-constructed index, which has no root, produces the placeholder tree.
  MaterializedTree t = ScanIndex::build(std::move(raw)).materialize(100);
  ASSERT_EQ(t.nodes.size(), 1u);
  EXPECT_FALSE(t.placeholder);
  EXPECT_EQ(t.nodes[0].child_count, 0u);
  EXPECT_TRUE(ScanIndex().materialize(100).placeholder);
}

TEST(ScanIndexMaterialize, CutsDeepChainsAtTheLevelCap) {
  RawScan raw("/d", PathStyle::kPosix);
  uint32_t f = raw.add_root({});
  // This builds a chain of 300 folders below the root, so 301 folders plus the leaf file make 302
  // entries.
  for (int i = 0; i < 300; ++i) f = raw.add_folder(f, "n", {});
  raw.add_file(f, "leaf", file_meta(1));
  ScanIndex ix = ScanIndex::build(std::move(raw));
  MaterializedTree t = ix.materialize(100);
  uint32_t depth = 0;
  // Following first_child from the root until a node has no children measures how deep the built
  // tree goes.
  for (uint32_t n = 0; t.nodes[n].child_count > 0; n = t.nodes[n].first_child) ++depth;
  EXPECT_EQ(depth, kMaxTreeDepth);
  // The tree stops kMaxTreeDepth levels below the root and keeps 257 real nodes. The other 302 −
  // 257 = 45 entries are counted as pruned.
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
  // With a cap of 500 nothing is folded, so reaching the files would take all 160 401 nodes. The
  // tree therefore keeps only the root and its 400 folders.
  MaterializedTree t = ix.materialize(500);
  EXPECT_LE(t.nodes.size(), kNodeBudget);
  EXPECT_EQ(t.nodes.size(), 401u);  // depth 2 would need 160 401 nodes, so the tree stops at 1
  expect_accounted(ix, t);
  MaterializedTree capped = ix.materialize(100);  // 100 children each: fits at full depth
  // The root shows 99 folders plus a remainder, and each of those 99 shows its 99 largest files
  // plus a remainder: 1 + 100 + 99 × 100 = 10 001 nodes.
  EXPECT_EQ(capped.nodes.size(), 1u + 100u + 99u * 100u);
  expect_accounted(ix, capped);
}

TEST(ScanIndexChildren, SortsFiltersAndCaches) {
  RawScan raw("/s", PathStyle::kPosix);
  uint32_t root = raw.add_root({});
  // Docs holds one 1-byte file. The three root files are 4 bytes each, and only annual-report.pdf
  // and A carry modification times.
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
  // true sorts largest first and false smallest first, so the 1-byte Docs moves from last to
  // first.
  EXPECT_EQ(names(*ix.sorted_children(0, "", ChildSort::kSize, false)),
            (std::vector<std::string>{"Docs", "A", "annual-report.pdf", "b"}));
  EXPECT_EQ(names(*ix.sorted_children(0, "", ChildSort::kCount, true)).front(), "Docs");
  // Name sorting ignores case, giving A, annual-report.pdf, b, Docs, unlike the byte order used
  // for display lists.
  EXPECT_EQ(names(*ix.sorted_children(0, "", ChildSort::kName, false)),
            (std::vector<std::string>{"A", "annual-report.pdf", "b", "Docs"}));
  // Newest first: 100, then 50, then the two entries without a time, ordered by path.
  EXPECT_EQ(names(*ix.sorted_children(0, "", ChildSort::kModified, true)),
            (std::vector<std::string>{"annual-report.pdf", "A", "Docs", "b"}));
  // The filter keeps only children whose name contains the text.
  EXPECT_EQ(names(*ix.sorted_children(0, "report", ChildSort::kSize, true)),
            (std::vector<std::string>{"annual-report.pdf"}));

  // The same arguments return the same shared list, so results are cached. remove_path invalidates
  // the cache, and the next call builds a new list without b.
  auto cached = ix.sorted_children(0, "", ChildSort::kSize, true);
  EXPECT_EQ(cached, ix.sorted_children(0, "", ChildSort::kSize, true));
  ix.remove_path("/s/b");
  auto fresh = ix.sorted_children(0, "", ChildSort::kSize, true);
  EXPECT_NE(cached, fresh);
  EXPECT_EQ(fresh->size(), 3u);
}

TEST(ScanIndexRaw, RoundTripsWithoutRemovedEntries) {
  ScanIndex ix = ScanIndex::build(Fixture().raw);
  // Removing sub drops y: files go from 5 to 4, folders from 5 to 4, and bytes from 25 to 23.
  // to_raw leaves removed entries out, so the rebuilt index has none of them.
  ix.remove_path("/r/a/sub");
  RawScan raw = ix.to_raw();
  raw.rename_file(0, "renamed");  // B/x in the original order
  ScanIndex again = ScanIndex::build(std::move(raw));
  EXPECT_EQ(again.folder_count(), 4u);
  EXPECT_EQ(again.file_count(), 4u);
  // The renamed file keeps its parent, so it is found under /r/B.
  EXPECT_TRUE(again.find_file("/r/B/renamed"));
  EXPECT_EQ(again.totals(0).size_bytes, 23u);
}

TEST(ScanNames, ExtensionsAndLowerCasing) {
  // The extension is the lowercased text after the last dot. A leading dot alone gives no
  // extension, while a trailing dot gives an empty one, which differs from none.
  EXPECT_EQ(extension_of("Photo.JPG"), "jpg");
  EXPECT_EQ(extension_of(".bashrc"), std::nullopt);
  EXPECT_EQ(extension_of("noext"), std::nullopt);
  EXPECT_EQ(extension_of("trailing."), "");
  EXPECT_EQ(extension_of("a.tar.GZ"), "gz");
  // Lowercasing covers Latin, Greek and Cyrillic letters, and bytes that are not valid UTF-8 come
  // back as they were.
  EXPECT_EQ(lower_utf8("ÀÉÖ ΣΑ ДОК"), "àéö σα док");
  EXPECT_EQ(lower_utf8("bad\xff\xfe"), "bad\xff\xfe");
  // The root name is the last component, ignoring a trailing separator. A bare filesystem or drive
  // root instead keeps its full text.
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
    // A path id is fnv1a64 of the full path string, and find_path_by_id maps it back to that path
    // for folders and files alike.
    EXPECT_EQ(ix.find_path_by_id(fnv1a64(p)), p);
  }
  // Once a subtree is removed, ids inside it resolve to nothing, just like an id that was never
  // present.
  ix.remove_path("/r/a/sub");
  EXPECT_FALSE(ix.find_path_by_id(fnv1a64("/r/a/sub/y")));
  EXPECT_FALSE(ix.find_path_by_id(fnv1a64("/r/nope")));

  RawScan slash("/", PathStyle::kPosix);
  slash.add_file(slash.add_root({}), "etc", file_meta(1));
  // Under a '/' root the id is taken from the joined path, which has no doubled separator.
  EXPECT_EQ(ScanIndex::build(std::move(slash)).find_path_by_id(fnv1a64("/etc")), "/etc");
}

}  // namespace
}  // namespace varnolt::scanner

namespace varnolt::scanner {
namespace {

// Stored files keep every value exactly: those at the edges of the packed widths, those
// beyond them (kept aside) and everything between, through exchanges and truncation.
TEST(FileTable, KeepsEveryValueExactly) {
  const int64_t max_time = (int64_t{1} << 44) - 2;  // the largest time stored in the record
  struct Case {
    uint64_t size, disk;
    uint8_t flags;
    int64_t modified, created;
    uint16_t name_length;
    uint64_t inode;
  };
  const uint8_t known = record_flags::kDiskKnown;
  // The first case is all zeros, and the second sits at the largest value of each packed field.
  // Each later case pushes one field past that width or to an irregular value, as its comment
  // says.
  const std::vector<Case> cases = {
      {0, 0, 0, kNoTime, kNoTime, 0, 0},
      {(uint64_t{1} << 40) - 1, ((uint64_t{1} << 24) - 1) * 512, known, 0, max_time, 255, UINT64_MAX},
      {uint64_t{1} << 40, 4096, known, 1, 2, 3, 4},  // size too wide
      {5, uint64_t{1} << 33, known, 1, 2, 3, 4},     // 8 GiB on disk
      {5, 777, known, 1, 2, 3, 4},                   // not whole blocks
      {5, 512, 0, 1, 2, 3, 4},                       // a stray unknown size
      {5, 512, known, -1, 2, 3, 4},                  // before 1970
      {5, 512, known, 1, max_time + 1, 3, 4},        // after 2527
      {5, 512, known, INT64_MAX, INT64_MIN + 1, 3, 4},
      {5, 512, known, 1, 2, 256, 4},                                                    // a long name
      {5, 512, static_cast<uint8_t>(known | record_flags::kOther | 0x80), 1, 2, 3, 4},  // an unknown flag
      {UINT64_MAX, UINT64_MAX, known | record_flags::kSymlink, 7, 7, 0xFFFF, 9},
  };
  FileTable t;
  std::vector<FileRecord> want;
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    FileRecord r;
    r.size_bytes = c.size;
    r.disk_size_bytes = c.disk;
    r.flags = c.flags;
    r.modified_at_ms = c.modified;
    r.created_at_ms = c.created;
    // Names, parents and inodes differ per record, so mixing up two records shows up as a wrong
    // value.
    r.name = {static_cast<uint32_t>(1000 + k), c.name_length};
    r.parent = static_cast<uint32_t>(k * 7);
    r.inode = c.inode;
    t.push_back(r);
    want.push_back(r);
  }
  // Each record is read whole through get and also field by field through the direct accessors,
  // and both must match.
  auto check = [&](const char* when) {
    ASSERT_EQ(t.size(), want.size()) << when;
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(std::string(when) + ", record " + std::to_string(i));
      const FileRecord got = t.get(i), w = want[i];
      EXPECT_EQ(got.size_bytes, w.size_bytes);
      EXPECT_EQ(got.disk_size_bytes, w.disk_size_bytes);
      EXPECT_EQ(got.flags, w.flags);
      EXPECT_EQ(got.modified_at_ms, w.modified_at_ms);
      EXPECT_EQ(got.created_at_ms, w.created_at_ms);
      EXPECT_EQ(got.name.offset, w.name.offset);
      EXPECT_EQ(got.name.length, w.name.length);
      EXPECT_EQ(got.parent, w.parent);
      EXPECT_EQ(got.inode, w.inode);
      EXPECT_EQ(t.size_bytes(i), w.size_bytes);
      EXPECT_EQ(t.modified_at_ms(i), w.modified_at_ms);
      EXPECT_EQ(t.parent(i), w.parent);
      EXPECT_EQ(t.name(i).length, w.name.length);
    }
  };
  check("as added");
  // Exchanges between packed and set-aside records, both ways and with themselves.
  std::mt19937 rng(3);
  // Random swaps, including i == j, move records between packed and set-aside slots, and want
  // mirrors every step.
  for (int n = 0; n < 200; ++n) {
    size_t i = rng() % want.size(), j = rng() % want.size();
    t.swap(i, j);
    std::swap(want[i], want[j]);
  }
  check("after exchanges");
  // Single fields written in place, and a record replaced by one of the other kind.
  t.set_parent(3, 99);
  want[3].parent = 99;
  t.set_name(1, {5, 300});
  want[1].name = {5, 300};
  // Record 2 held a size too wide to pack. Writing the all-zero record 0 over it changes which
  // kind of storage the slot needs.
  t.set(2, want[0]);
  want[2] = want[0];
  check("after edits");
  t.truncate(4);
  want.resize(4);
  check("after truncation");
  // Only size, disk size and flags are set here. The other fields keep FileRecord's defaults,
  // which must also read back exactly after the truncation.
  for (const Case& c : cases) {
    FileRecord r;
    r.size_bytes = c.size;
    r.disk_size_bytes = c.disk;
    r.flags = c.flags;
    t.push_back(r);
    want.push_back(r);
  }
  check("added again");
}

// A tree whose files sort between its folders, built once in walker order (each folder's
// listing at once, sorted) and once scattered: the same index, and every file found by its
// path while look-alike paths are not.
TEST(ScanIndexLookup, FindsEveryFileWhateverTheRecordOrder) {
  std::mt19937 rng(5);
  struct Entry {
    uint32_t parent;
    std::string name;
    bool folder;
    uint64_t size;
  };
  std::vector<Entry> entries;  // entries[0] stands for the root
  std::vector<uint32_t> folders{0};
  entries.push_back({0, "", true, 0});
  // The stems produce look-alike names: prefixes of one another, a dotted variant, an uppercase
  // letter and a non-ASCII letter.
  const char* stems[] = {"a", "ab", "b", "b.txt", "c", "zz", "A", "é"};
  for (int i = 0; i < 3000; ++i) {
    const uint32_t parent = folders[rng() % folders.size()];
    std::string name = std::string(stems[rng() % 8]) + std::to_string(rng() % 40);
    bool taken = false;
    // A name already used under the same parent is skipped, so every path is unique.
    for (const Entry& e : entries) taken = taken || (e.parent == parent && e.name == name && &e != &entries[0]);
    if (taken) continue;
    const bool folder = rng() % 6 == 0;
    entries.push_back({parent, name, folder, rng() % 5});
    // Children only pick folders that were already recorded, so a folder's entry index is always
    // larger than its parent's. The folder loop below relies on that to add parents first.
    if (folder) folders.push_back(static_cast<uint32_t>(entries.size() - 1));
  }
  auto build = [&](bool walker_order) {
    RawScan raw("/r", PathStyle::kPosix);
    std::vector<uint32_t> index(entries.size(), kNoIndex);  // entry → raw folder index
    index[0] = raw.add_root({});
    // Folders first, parents before children; then files.
    for (size_t e = 1; e < entries.size(); ++e) {
      if (entries[e].folder) index[e] = raw.add_folder(index[entries[e].parent], entries[e].name, {});
    }
    std::vector<size_t> files;
    for (size_t e = 1; e < entries.size(); ++e) {
      if (!entries[e].folder) files.push_back(e);
    }
    if (walker_order) {
      // In walker order each folder's files come together, sorted by name. The scattered build
      // shuffles them instead.
      std::stable_sort(files.begin(), files.end(), [&](size_t a, size_t b) {
        if (entries[a].parent != entries[b].parent) return entries[a].parent < entries[b].parent;
        return entries[a].name < entries[b].name;
      });
    } else {
      std::shuffle(files.begin(), files.end(), rng);
    }
    for (size_t e : files) raw.add_file(index[entries[e].parent], entries[e].name, file_meta(entries[e].size));
    return ScanIndex::build(std::move(raw));
  };
  // Both builds must give every file and folder the same index, so index order depends only on the
  // paths, not on insertion order.
  const ScanIndex a = build(true), b = build(false);
  ASSERT_EQ(a.file_count(), b.file_count());
  ASSERT_EQ(a.folder_count(), b.folder_count());
  std::set<std::string> paths;
  for (uint32_t i = 0; i < a.file_count(); ++i) paths.insert(a.file_path(i));
  ASSERT_EQ(paths.size(), a.file_count());
  for (uint32_t i = 0; i < a.file_count(); ++i) {
    const std::string path = a.file_path(i);
    ASSERT_EQ(path, b.file_path(i));
    ASSERT_EQ(a.find_file(path), i) << path;
    ASSERT_EQ(b.find_file(path), i) << path;
    // Each near miss appends a character, drops the last one, or treats the file as a folder. It
    // may be found only if it is another real file's path, and then only at that exact path.
    for (const std::string& near : {path + "x", path.substr(0, path.size() - 1), path + "/a1"}) {
      const auto found = a.find_file(near);
      ASSERT_EQ(found.has_value(), paths.count(near) == 1) << near;
      if (found) {
        EXPECT_EQ(a.file_path(*found), near);
      }
    }
  }
  for (uint32_t f = 0; f < a.folder_count(); ++f) {
    ASSERT_EQ(a.folder_path(f), b.folder_path(f));
    const auto fa = a.child_files(f), fb = b.child_files(f);
    ASSERT_TRUE(std::equal(fa.begin(), fa.end(), fb.begin(), fb.end())) << a.folder_path(f);
    if (f > 0) {
      EXPECT_FALSE(a.find_file(a.folder_path(f))) << "a folder is no file";
    }
  }
}

}  // namespace
}  // namespace varnolt::scanner

namespace varnolt::scanner {
namespace {

// Names met again share their bytes; every view still reads the name it was added as,
// through the growth of the table of recent names and past its largest size.
TEST(NameArena, StoresRepeatedNamesOnceAndReadsEveryNameBack) {
  NameArena arena;
  std::vector<std::pair<std::string, NameRef>> added;
  std::mt19937 rng(9);
  const char* common[] = {"index.js", "README.md", "src", "a", "package.json"};
  for (int i = 0; i < 300000; ++i) {
    // About a third of the names come from five common ones and the rest from 200 000 numbered
    // ones, so both kinds repeat.
    std::string name = rng() % 3 == 0 ? std::string(common[rng() % 5]) : "n" + std::to_string(rng() % 200000);
    added.emplace_back(name, arena.add(name));
  }
  // Every earlier reference must still read its own name after later additions have grown the
  // arena.
  for (const auto& [name, ref] : added) ASSERT_EQ(arena.view(ref), name);
  // An immediate repeat gets the same offset, while names that differ by one character or only by
  // case get their own bytes.
  const NameRef first = arena.add("index.js"), again = arena.add("index.js");
  EXPECT_EQ(first.offset, again.offset);
  EXPECT_NE(arena.add("index.jsx").offset, first.offset);
  EXPECT_NE(arena.add("README.mD").offset, arena.add("README.md").offset);
  // Most repeats were not stored again (the table is a cache: some are).
  std::set<uint32_t> offsets;
  std::set<std::string> distinct;
  for (const auto& [name, ref] : added) {
    offsets.insert(ref.offset);
    distinct.insert(name);
  }
  // Extra offsets beyond one per distinct name must stay under a quarter of the repeats. So fewer
  // than a quarter of the repeated names were stored again.
  EXPECT_LT(offsets.size(), distinct.size() + (added.size() - distinct.size()) / 4);
  // After the lookup table is released, add still stores names that read back correctly, and older
  // references stay valid.
  arena.release_lookup();
  const NameRef after = arena.add("index.js");
  EXPECT_EQ(arena.view(after), "index.js");
  for (const auto& [name, ref] : added) ASSERT_EQ(arena.view(ref), name);
}

}  // namespace
}  // namespace varnolt::scanner
