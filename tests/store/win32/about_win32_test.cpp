// The version record of the Windows program.
#include <gtest/gtest.h>

#include "store/about.h"

namespace varnolt::store {
namespace {

TEST(Win32About, AppVersionNamesWindowsOnX86_64) {
  const AppVersion v = app_version();
  EXPECT_EQ(v.version, "0.1.0");
  EXPECT_EQ(v.identifier, "com.quorvale.app");
  EXPECT_EQ(v.platform, "windows");
  EXPECT_EQ(v.arch, "x86_64");
}

}  // namespace
}  // namespace varnolt::store
