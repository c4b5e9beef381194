// The reports over a deep chain of folders, as any user can make one with relative mkdirat:
// their cost must stay linear in the depth. Each runs in a child whose memory may grow by
// 512 MiB only; building a path per folder (the square of the depth) would exceed it.
#include <gtest/gtest.h>

#include "analysis/analysis_fixture.h"
#include "analysis/reports.h"
#include "support/child_process.h"

namespace varnolt::analysis {
namespace {

using namespace testing;  // NOLINT
using scanner::RawScan;

constexpr uint64_t kMiB = 1048576;
constexpr size_t kDepth = 40000;
constexpr size_t kCeiling = 512 * kMiB;

// "/data" and a chain of kDepth folders "d"; with `grown`, every folder holds a 2 MiB file,
// so the folder at depth k grew by 2 MiB for each level from it down: 2 (kDepth + 1 - k).
RawScan chain(bool grown) {
  RawScan raw("/data", PathStyle::kPosix);
  uint32_t f = raw.add_root({});
  for (size_t k = 0; k <= kDepth; ++k) {
    if (grown) raw.add_file(f, "f.bin", file_rec(2 * kMiB));
    if (k < kDepth) f = raw.add_folder(f, "d", {});
  }
  return raw;
}

TEST(DeepChains, CompareScansListsTheTopFoldersOfAFortyThousandLevelChain) {
  std::string out = varnolt::testing::run_with_memory_ceiling(kCeiling, [] {
    scanner::ScanState scans;
    register_scan(scans, "base", chain(false));
    register_scan(scans, "cur", chain(true));
    auto c = compare_scans(scans, "base", "cur");
    if (!c) return "error: " + c.error().message;
    std::string text;
    for (const FolderDelta& d : c->growing_folders) {
      text += std::to_string(d.path.size()) + " " + std::to_string(d.delta_bytes / static_cast<int64_t>(kMiB)) + "\n";
    }
    return text + "reclaimed " + std::to_string(c->reclaimed_folders.size()) + "\n";
  });
  // The ten largest growths: the root ("/data", 5 bytes) and the nine folders below it
  // ("/data/d", "/data/d/d", ...), each 2 MiB less than its parent.
  std::string want;
  for (size_t k = 0; k < 10; ++k) {
    want += std::to_string(5 + 2 * k) + " " + std::to_string(2 * (kDepth + 1 - k)) + "\n";
  }
  EXPECT_EQ(out, want + "reclaimed 0\n");
}

TEST(DeepChains, UserReportOfAProfileHoldingAFortyThousandLevelChain) {
  std::string out = varnolt::testing::run_with_memory_ceiling(kCeiling, [] {
    scanner::ScanState scans;
    RawScan raw("/home", PathStyle::kPosix);
    uint32_t f = raw.add_folder(raw.add_root({}), "ann", {});
    // Every other level is named like a profile parent, the levels below them like the
    // shared profile: no folder of the chain is a profile.
    for (size_t k = 0; k < kDepth; ++k) f = raw.add_folder(f, k % 2 ? "Public" : "users", {});
    raw.add_file(f, "a.pdf", file_rec(7));
    register_scan(scans, "s", std::move(raw));
    auto r = user_storage_report(scans, "s");
    if (!r) return "error: " + r.error().message;
    std::string text;
    for (const UserEntry& u : r->users) text += u.user_path + " " + std::to_string(u.total_bytes) + "\n";
    return text;
  });
  EXPECT_EQ(out, "/home/ann 7\n");
}

}  // namespace
}  // namespace varnolt::analysis
