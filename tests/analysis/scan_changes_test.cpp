// The largest new and removed items between two scans: what counts as new or removed (a new
// folder once, not its contents; a file replaced by a folder of its name is both), the order
// and the count, roots that differ, and the unknown-scan texts.
#include <gtest/gtest.h>

#include "analysis/analysis_fixture.h"
#include "analysis/scan_diff.h"

namespace varnolt::analysis {
namespace {

using scanner::RawScan;
using testing::file_rec;
using testing::folder_rec;
using testing::register_scan;

std::vector<std::string> lines(const std::vector<ChangedItem>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it.path + (it.is_folder ? "/ " : " ") + std::to_string(it.size_bytes));
  return out;
}

TEST(ScanChangesTest, NewAndRemovedItemsAreTheTopmostUnmatchedOnesLargestFirst) {
  scanner::ScanState scans;
  {
    RawScan base("/data", PathStyle::kPosix);
    const uint32_t root = base.add_root(folder_rec());
    const uint32_t docs = base.add_folder(root, "docs", folder_rec());
    base.add_file(docs, "kept.txt", file_rec(10));
    base.add_file(docs, "old.log", file_rec(500));
    base.add_file(root, "swap", file_rec(70));  // becomes a folder of the same name
    const uint32_t gone = base.add_folder(root, "gone", folder_rec());
    base.add_file(base.add_folder(gone, "inner", folder_rec()), "x", file_rec(300));
    register_scan(scans, "a", std::move(base));
  }
  {
    RawScan cur("/data", PathStyle::kPosix);
    const uint32_t root = cur.add_root(folder_rec());
    const uint32_t docs = cur.add_folder(root, "docs", folder_rec());
    cur.add_file(docs, "kept.txt", file_rec(20));  // grew: neither new nor removed
    const uint32_t fresh = cur.add_folder(docs, "fresh", folder_rec());
    cur.add_file(cur.add_folder(fresh, "deeper", folder_rec()), "y", file_rec(900));
    cur.add_file(cur.add_folder(root, "swap", folder_rec()), "z", file_rec(5));
    cur.add_file(root, "tiny", file_rec(1));
    register_scan(scans, "b", std::move(cur));
  }
  auto all = largest_changes(scans, "a", "b", 10);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(lines(all->new_items),
            (std::vector<std::string>{"/data/docs/fresh/ 900", "/data/swap/ 5", "/data/tiny 1"}));
  EXPECT_EQ(lines(all->removed_items),
            (std::vector<std::string>{"/data/docs/old.log 500", "/data/gone/ 300", "/data/swap 70"}));
  EXPECT_EQ(all->baseline_root.size_bytes, 880u);
  EXPECT_EQ(all->current_root.size_bytes, 926u);

  auto top = largest_changes(scans, "a", "b", 1);
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(lines(top->new_items), std::vector<std::string>{"/data/docs/fresh/ 900"});
  EXPECT_EQ(lines(top->removed_items), std::vector<std::string>{"/data/docs/old.log 500"});

  auto missing = largest_changes(scans, "a", "nope", 1);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "Current scan nope not found.");
}

// A scan of a subfolder against a scan of its parent: only what both cover counts, so the
// parent's other folders are neither new nor removed.
TEST(ScanChangesTest, OnlyThePartBothScansCoverCounts) {
  scanner::ScanState scans;
  {
    RawScan parent("/data", PathStyle::kPosix);
    const uint32_t root = parent.add_root(folder_rec());
    parent.add_file(parent.add_folder(root, "other", folder_rec()), "o", file_rec(1000));
    parent.add_file(parent.add_folder(root, "docs", folder_rec()), "a", file_rec(1));
    register_scan(scans, "parent", std::move(parent));
  }
  {
    RawScan sub("/data/docs", PathStyle::kPosix);
    const uint32_t root = sub.add_root(folder_rec());
    sub.add_file(root, "a", file_rec(1));
    sub.add_file(root, "b", file_rec(2));
    register_scan(scans, "sub", std::move(sub));
  }
  for (auto [base, cur] : {std::pair{"parent", "sub"}, std::pair{"sub", "parent"}}) {
    SCOPED_TRACE(base);
    auto c = largest_changes(scans, base, cur, 10);
    ASSERT_TRUE(c.ok());
    const std::vector<std::string> b = {"/data/docs/b 2"};
    EXPECT_EQ(lines(std::string(base) == "parent" ? c->new_items : c->removed_items), b);
    EXPECT_TRUE((std::string(base) == "parent" ? c->removed_items : c->new_items).empty());
  }
}

}  // namespace
}  // namespace varnolt::analysis
