// The desktop window under a private X server: title, initial size, clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace varnolt {
namespace {

TEST(WindowTest, OpensTitledWindowAtItsInitialSizeAndStopsCleanly) {
  testing::TempDir tmp;
  std::string script =
      "XDG_DATA_HOME=" + tmp.path() + "/data XDG_STATE_HOME=" + tmp.path() +
      "/state xvfb-run -a -s '-screen 0 1600x1000x24' sh -c '"
      "\"$0\" & pid=$!; "
      "for i in $(seq 1 150); do xwininfo -name Varnolt >/dev/null 2>&1 && break; sleep 0.2; done; "
      "xwininfo -name Varnolt | grep -E \"Width|Height\"; "
      "kill -TERM $pid; wait $pid; echo exit=$?' " VARNOLT_BIN_PATH " 2>&1";
  std::string out;
  testing::run_command(script, &out);
  EXPECT_NE(out.find("Width: 1280"), std::string::npos) << out;
  EXPECT_NE(out.find("Height: 820"), std::string::npos) << out;
  EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
}

}  // namespace
}  // namespace varnolt
