// Faults the kernel gives rarely, injected at the platform seam or provoked for real: a
// listing that fails part-way keeps what it read and reports the error; a name longer
// than the file system allows is told apart by its error number.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/fs.h"
#include "platform/no_follow.h"
#include "platform/posix/faults.h"
#include "support/temp_dir.h"

namespace varnolt::platform {
namespace {

class PlatformFaults : public ::testing::Test {
 protected:
  void TearDown() override { posix::clear_faults_for_testing(); }
  testing::TempDir tmp_;
};

TEST_F(PlatformFaults, EioMidListingKeepsTheEntriesReadAndReportsTheError) {
  // Names long enough that one getdents batch cannot hold them all.
  std::set<std::string> created;
  for (int i = 0; i < 600; ++i) {
    std::string name = std::to_string(i) + std::string(200, 'n');
    tmp_.write(name, "");
    created.insert(name);
  }
  Fd dir;
  ASSERT_EQ(open_directory(tmp_.path(), dir), 0);
  posix::inject_fault_for_testing(posix::FaultPoint::kGetdents, EIO, 1);
  DirectoryReader reader(dir);
  std::set<std::string> seen;
  int err = 0;
  bool done = false;
  while (!done) {
    const char* name = nullptr;
    size_t len = 0;
    err = reader.next(name, len, done);
    if (err != 0) break;
    if (!done) seen.insert(std::string(name, len));
  }
  EXPECT_EQ(err, EIO);
  EXPECT_FALSE(done);
  EXPECT_FALSE(seen.empty());
  EXPECT_LT(seen.size(), created.size());
  for (const std::string& n : seen) EXPECT_TRUE(created.count(n)) << n;
  EXPECT_FALSE(is_not_found_error(err) || is_access_error(err) || is_name_too_long_error(err));
}

TEST_F(PlatformFaults, ANameTooLongIsToldByItsErrorNumber) {
  const std::string too_long = tmp_.path() + "/" + std::string(300, 'x');
  Fd dir;
  const int err = open_directory(too_long, dir);
  EXPECT_EQ(err, ENAMETOOLONG);
  EXPECT_TRUE(is_name_too_long_error(err));
  EXPECT_FALSE(is_not_found_error(err));
  auto held = hold_item(too_long + "/file.txt");
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().kind, ErrorKind::kPathTooLong);

  // The same number injected where a real file system would give it.
  posix::inject_fault_for_testing(posix::FaultPoint::kOpenat2, ENAMETOOLONG);
  EXPECT_EQ(open_directory(tmp_.path(), dir), ENAMETOOLONG);
}

}  // namespace
}  // namespace varnolt::platform
