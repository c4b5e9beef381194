// The no-follow layer on real folders, with openat2 and with the component walk that
// stands in for it on older kernels: a link anywhere on the way is refused and named, the
// held parent keeps pointing at the real folder after the path is swapped for a link.
#include "platform/no_follow.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/posix/faults.h"
#include "platform/posix/safe_open.h"
#include "support/temp_dir.h"

namespace varnolt::platform {
namespace {

namespace fs = std::filesystem;

class NoFollow : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { posix::set_openat2_unavailable_for_testing(GetParam()); }
  void TearDown() override { posix::set_openat2_unavailable_for_testing(false); }
  testing::TempDir tmp_;
};

TEST_P(NoFollow, RefusesAndNamesTheLinkOnTheWay) {
  tmp_.write("real/sub/file.txt", "12345");
  tmp_.write("outside/sub/file.txt", "outside");
  const std::string base = tmp_.path();
  fs::create_directory_symlink(base + "/outside", base + "/link");
  fs::create_directory_symlink(base + "/real/sub", base + "/real/sublink");
  fs::create_symlink(base + "/real/sub/file.txt", base + "/real/sub/filelink");

  struct Case {
    std::string path;
    std::string refused_at;  // empty: held
  };
  for (const auto& c : std::vector<Case>{
           {base + "/real/sub/file.txt", ""},
           {base + "/link/sub/file.txt", base + "/link"},
           {base + "/real/sublink/file.txt", base + "/real/sublink"},
           {base + "/real/sub/filelink", ""},  // the item itself may be a link: it is described
       }) {
    SCOPED_TRACE(c.path);
    auto item = hold_item(c.path);
    if (!c.refused_at.empty()) {
      ASSERT_FALSE(item.ok());
      EXPECT_EQ(item.error().kind, ErrorKind::kLinkLoop);
      EXPECT_EQ(item.error().message, c.refused_at);
      continue;
    }
    ASSERT_TRUE(item.ok()) << item.error().message;
    auto st = held_stat(*item);
    ASSERT_TRUE(st.ok());
    const bool link = c.path.ends_with("filelink");
    EXPECT_EQ(st->entry.type, link ? EntryType::kSymlink : EntryType::kRegular);
    if (!link) EXPECT_EQ(st->entry.size_bytes, 5u);
    EXPECT_FALSE(st->mount_point);
  }

  // The scanner's directory open refuses the same links.
  Fd dir;
  EXPECT_EQ(open_directory(base + "/link/sub", dir), ELOOP);
  EXPECT_EQ(open_directory(base + "/real/sub", dir), 0);
  posix::OpenFailure failure;
  EXPECT_EQ(posix::open_no_follow(AT_FDCWD, base + "/real/sublink", O_RDONLY | O_DIRECTORY, dir, &failure), ELOOP);
  EXPECT_TRUE(failure.link);
  EXPECT_EQ(failure.at, base + "/real/sublink");
}

TEST_P(NoFollow, TheHeldParentOutlivesASwapOfItsPath) {
  tmp_.write("real/file.txt", "inside");
  tmp_.write("outside/file.txt", "outside");
  const std::string base = tmp_.path();
  auto item = hold_item(base + "/real/file.txt");
  ASSERT_TRUE(item.ok());
  fs::rename(base + "/real", base + "/real.moved");
  fs::create_directory_symlink(base + "/outside", base + "/real");
  auto st = held_stat(*item);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->entry.size_bytes, 6u);  // "inside", not "outside"
  ASSERT_EQ(::unlinkat(item->parent.get(), item->name.c_str(), 0), 0);
  auto exists = held_exists(*item);
  ASSERT_TRUE(exists.ok());
  EXPECT_FALSE(*exists);
  EXPECT_TRUE(fs::exists(base + "/outside/file.txt"));
  EXPECT_FALSE(fs::exists(base + "/real.moved/file.txt"));
  EXPECT_EQ(hold_item(base + "/real/file.txt").error().kind, ErrorKind::kLinkLoop);
}

// A kernel without openat2 answers ENOSYS: the layer falls back to the component walk for
// that call and every later one, with the same refusals.
TEST(NoFollowFaults, EnosysFromOpenat2FallsBackToTheWalkForGood) {
  testing::TempDir tmp;
  tmp.write("real/file.txt", "12345");
  const std::string base = tmp.path();
  fs::create_directory_symlink(base + "/real", base + "/link");
  posix::set_openat2_unavailable_for_testing(false);
  posix::inject_fault_for_testing(posix::FaultPoint::kOpenat2, ENOSYS);

  auto refused = hold_item(base + "/link/file.txt");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::kLinkLoop);
  EXPECT_EQ(refused.error().message, base + "/link");
  // Any openat2 now would fail: only the walk can open these.
  posix::inject_fault_for_testing(posix::FaultPoint::kOpenat2, EIO);
  auto held = hold_item(base + "/real/file.txt");
  ASSERT_TRUE(held.ok()) << held.error().message;
  Fd dir;
  EXPECT_EQ(open_directory(base + "/real", dir), 0);
  EXPECT_EQ(open_directory(base + "/link", dir), ELOOP);

  posix::clear_faults_for_testing();
  posix::set_openat2_unavailable_for_testing(false);
}

INSTANTIATE_TEST_SUITE_P(Openat2AndComponentWalk, NoFollow, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ComponentWalk" : "Openat2"; });

}  // namespace
}  // namespace varnolt::platform
