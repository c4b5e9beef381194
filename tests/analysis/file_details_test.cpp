// file_details on a real temporary tree, with and without a registered scan holding it.
#include "analysis/file_details.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis_fixture.h"
#include "support/store_unprivileged.h"
#include "support/temp_dir.h"

namespace varnolt::analysis {
namespace {

using namespace testing;  // NOLINT
using varnolt::testing::TempDir;

// The scan of docs deliberately records "x" as 999 bytes and adds a "mnt" folder flagged as a
// junction that does not exist on disk. "link" is a symlink to docs.
struct DetailsFixture : ::testing::Test {
  TempDir dir;
  scanner::ScanState scans;
  void SetUp() override {
    dir.write("docs/Report.PDF", "0123456789");
    dir.write("docs/sub/x", "x");
    dir.mkdir("outside");
    ::symlink((dir.path() + "/docs").c_str(), (dir.path() + "/link").c_str());
    // A scan of the folder, recorded with totals that differ from the disk on purpose.
    scanner::RawScan raw(dir.path() + "/docs", PathStyle::kPosix);
    const uint32_t root = raw.add_root({});
    raw.add_file(root, "Report.PDF", file_rec(10, std::nullopt, 4096));
    raw.add_file(raw.add_folder(root, "sub", {}), "x", file_rec(999, std::nullopt, 4096));
    raw.add_folder(root, "mnt", folder_rec(scanner::record_flags::kJunction));
    register_scan(scans, "s1", std::move(raw));
  }
};

TEST_F(DetailsFixture, FileFromLiveMetadata) {
  auto d = file_details(scans, dir.path() + "/docs/Report.PDF");
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_EQ(d->name, "Report.PDF");
  EXPECT_FALSE(d->is_folder);
  // A file's size and times come from its metadata on disk. The extension is lower-cased from
  // ".PDF".
  EXPECT_EQ(d->size_bytes, 10u);
  EXPECT_TRUE(d->disk_size_bytes.has_value());
  EXPECT_EQ(d->file_count, 0u);
  EXPECT_EQ(d->folder_count, 0u);
  EXPECT_EQ(d->extension, "pdf");
  // The temporary tree lies below /tmp, so the path rules make it "cache".
  EXPECT_EQ(d->category, classify(dir.path() + "/docs/Report.PDF", false));
  EXPECT_TRUE(d->modified_at_ms.has_value());
  EXPECT_TRUE(d->accessed_at_ms.has_value());
  EXPECT_FALSE(d->is_symlink);
  EXPECT_FALSE(d->is_read_only);  // root may write it
  EXPECT_EQ(d->parent_path, dir.path() + "/docs");
}

TEST_F(DetailsFixture, FolderTotalsComeFromTheRegisteredScan) {
  // Creates "mnt" on disk so the path exists while the scan still records it as a junction.
  mkdir((dir.path() + "/docs/mnt").c_str(), 0755);
  // The trailing slash is removed from the path it reports.
  auto d = file_details(scans, dir.path() + "/docs/sub/");
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->is_folder);
  EXPECT_EQ(d->path, dir.path() + "/docs/sub");
  EXPECT_EQ(d->size_bytes, 999u);  // the scan's total, not the disk's 1 byte
  EXPECT_EQ(d->disk_size_bytes, 4096u);
  EXPECT_EQ(d->file_count, 1u);
  EXPECT_FALSE(d->extension.has_value());

  // "outside" is absent from the scan, so its counts are zero and it has no disk size.
  auto outside = file_details(scans, dir.path() + "/outside");
  ASSERT_TRUE(outside.ok());
  EXPECT_TRUE(outside->is_folder);
  EXPECT_EQ(outside->size_bytes, 0u);
  EXPECT_EQ(outside->file_count, 0u);
  EXPECT_FALSE(outside->disk_size_bytes.has_value());

  // A mount point the scan recorded and did not enter is described like a link.
  auto mnt = file_details(scans, dir.path() + "/docs/mnt");
  ASSERT_TRUE(mnt.ok());
  EXPECT_TRUE(mnt->is_junction);
  EXPECT_FALSE(mnt->is_folder);
  EXPECT_EQ(mnt->size_bytes, 0u);

  // "/" has no parent, so parent_path is empty.
  auto root = file_details(scans, "/");
  ASSERT_TRUE(root.ok());
  EXPECT_TRUE(root->is_folder);
  EXPECT_FALSE(root->parent_path.has_value());
}

TEST_F(DetailsFixture, LinksAreDescribedNeverFollowed) {
  auto link = file_details(scans, dir.path() + "/link");
  ASSERT_TRUE(link.ok());
  EXPECT_TRUE(link->is_symlink);
  EXPECT_FALSE(link->is_folder);
  EXPECT_EQ(link->size_bytes, 0u);
  EXPECT_FALSE(link->extension.has_value());

  // A path that passes through a symlink is refused with kAccessDenied, and the message names the
  // link rather than the full path.
  auto through = file_details(scans, dir.path() + "/link/Report.PDF");
  ASSERT_FALSE(through.ok());
  EXPECT_EQ(through.error().kind, ErrorKind::kAccessDenied);
  EXPECT_EQ(through.error().message, "Refusing to follow link or reparse point: " + dir.path() + "/link");

  // A missing path gives kNotFound, with the path itself as the message.
  auto gone = file_details(scans, dir.path() + "/docs/nope.txt");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, ErrorKind::kNotFound);
  EXPECT_EQ(gone.error().message, dir.path() + "/docs/nope.txt");
}

TEST_F(DetailsFixture, PermissionsAsAnUnprivilegedUser) {
  // "private" becomes 0700, so an unprivileged user cannot reach secret.txt. The report file is
  // 0644, so it is readable but not writable to that user.
  dir.write("private/secret.txt", "s");
  ::chmod((dir.path() + "/private").c_str(), 0700);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir.path() + "/docs").c_str(), 0755);
  ::chmod((dir.path() + "/docs/Report.PDF").c_str(), 0644);
  const std::string answer = varnolt::testing::run_unprivileged([&] {
    auto denied = file_details(scans, dir.path() + "/private/secret.txt");
    auto readable = file_details(scans, dir.path() + "/docs/Report.PDF");
    std::string out = denied.ok() ? "ok" : denied.error().message;
    out += "|";
    out += readable.ok() ? (readable->is_read_only ? "read-only" : "writable") : readable.error().message;
    return out;
  });
  // The denied call's message is just the path, and the readable file is reported read-only.
  EXPECT_EQ(answer, dir.path() + "/private/secret.txt|read-only");
}

}  // namespace
}  // namespace varnolt::analysis
