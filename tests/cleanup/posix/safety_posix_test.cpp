// The link check and the Trash volume check on real folders, as an unprivileged user where
// access matters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cleanup/cleanup_fixture.h"
#include "cleanup/safety.h"
#include "support/store_unprivileged.h"
#include "support/temp_dir.h"

namespace varnolt::cleanup {
namespace {

TEST(LinkCheck, RefusesAFolderReachedThroughALink) {
  testing::TempDir tmp;
  tmp.write("real/x.txt", "x");
  std::filesystem::create_directory_symlink(tmp.path() + "/real", tmp.path() + "/link");
  EXPECT_TRUE(check_links(tmp.path() + "/real/x.txt").ok());
  // The item itself may be a link; only the folders above it are judged here.
  EXPECT_TRUE(check_links(tmp.path() + "/link").ok());
  Status s = check_links(tmp.path() + "/link/x.txt");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "This item is beneath a symbolic link or reparse point (" + tmp.path() +
                                   "/link). Varnolt refuses to follow it.");
}

TEST(LinkCheck, UnreadableFolderIsNotInspectedBlindly) {
  testing::TempDir tmp;
  std::string locked = tmp.mkdir("locked");
  tmp.write("locked/inner/x.txt", "x");
  ::chmod(locked.c_str(), 0700);
  std::string text = testing::run_unprivileged([&] {
    Status s = check_links(locked + "/inner/x.txt");
    return s.ok() ? std::string("passed") : s.error().message;
  });
  EXPECT_EQ(text, "Could not safely inspect " + locked + "/inner: Permission denied");
}

TEST(TrashVolume, AcceptsAnItemGioCanTrashAndNamesTheAccessProblemOtherwise) {
  ASSERT_TRUE(testing::sandbox_active()) << "GLib must not run before the test sandbox";
  testing::TempDir tmp;
  std::string file = tmp.write("box/x.txt", "x");
  EXPECT_TRUE(check_trash_volume(file).ok());
  Status missing = check_trash_volume(tmp.path() + "/box/none.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "The volume of this item could not be identified, so deletion was refused.");

  // An unprivileged user cannot move an item out of root's folder: that is an access
  // refusal on the folder, not a volume without a Trash.
  ::chmod((tmp.path() + "/box").c_str(), 0755);
  std::string text = testing::run_unprivileged([&] {
    Status s = check_trash_volume(file);
    return s.ok() ? std::string("passed") : display_text(s.error());
  });
  EXPECT_EQ(text, "Access denied: " + tmp.path() + "/box");
}

}  // namespace
}  // namespace varnolt::cleanup
