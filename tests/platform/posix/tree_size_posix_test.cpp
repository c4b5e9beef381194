// tree_size on deep chains made with relative mkdirat: the whole depth is measured though
// the deepest paths are far beyond what a path text may name, and a tree deeper than the
// descriptor limit lets a walk hold is refused with a sentence.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "platform/volumes.h"
#include "support/child_process.h"
#include "support/deep_tree.h"
#include "support/temp_dir.h"

namespace varnolt::platform {
namespace {

TEST(TreeSize, MeasuresAChainFarDeeperThanAPathCanName) {
  testing::TempDir t;
  const std::string top = t.mkdir("top");
  t.write("top/a.bin", std::string(100, 'a'));
  // 3 000 levels of 200-byte names: the bottom file's path is 600 kB long.
  testing::make_chain(top, std::string(200, 'n'), 3000, 12345);
  std::string out = testing::run_in_child([] { return std::string(); },
                                          [&] {
                                            rlimit lim{};
                                            ::getrlimit(RLIMIT_NOFILE, &lim);
                                            lim.rlim_cur = lim.rlim_max = std::max<rlim_t>(lim.rlim_max, 8192);
                                            ::setrlimit(RLIMIT_NOFILE, &lim);
                                            auto size = tree_size(top, 1000000);
                                            return size ? std::to_string(*size) : size.error().message;
                                          });
  EXPECT_EQ(out, "12445");
  testing::remove_tree(top);
}

TEST(TreeSize, RefusesATreeDeeperThanTheDescriptorLimitAllows) {
  testing::TempDir t;
  const std::string top = t.mkdir("top");
  std::string out = testing::run_in_child(
      [] {
        size_t open_now = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++open_now;
        rlimit lim{};
        ::getrlimit(RLIMIT_NOFILE, &lim);
        lim.rlim_cur = open_now + 64;
        return ::setrlimit(RLIMIT_NOFILE, &lim) == 0 ? std::string() : std::string("setrlimit failed");
      },
      [&] {
        const size_t limit = folder_depth_limit();
        testing::make_chain(top, "d", limit + 10, 1);
        auto size = tree_size(top, 1000000);
        return std::to_string(limit) + ": " + (size ? std::to_string(*size) : size.error().message);
      });
  const std::string limit = out.substr(0, out.find(':'));
  EXPECT_EQ(out, limit + ": " + too_deep_text(top, std::stoul(limit)) + ".");
  testing::remove_tree(top);
}

}  // namespace
}  // namespace varnolt::platform
