// Driver of bench/measure/run: builds a tree of N entries (folders of 1000 empty files) under
// the folder given, then measures it with platform::measure_tree within the storage card's
// 2 s budget and without a budget, and prints the figures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/measure.h"

using namespace varnolt;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: measure_bench <empty folder> <entries>\n");
    return 2;
  }
  const std::string root = argv[1];
  const uint64_t entries = std::strtoull(argv[2], nullptr, 10);
  const auto made = Clock::now();
  // Counts every entry made, folders included: a folder and its 999 files make 1000 entries.
  uint64_t n = 0;
  // Folders d0, d1, ... are added until n reaches entries; the last may hold fewer files.
  for (uint64_t d = 0; n < entries; ++d) {
    const std::string dir = root + "/d" + std::to_string(d);
    // mkdir fails if dN already exists, so the folder given must not already hold these names.
    if (::mkdir(dir.c_str(), 0755) != 0) return std::perror("mkdir"), 1;
    ++n;
    for (int f = 0; f < 999 && n < entries; ++f, ++n) {
      const std::string file = dir + "/f" + std::to_string(f);
      int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) return std::perror("open"), 1;
      ::close(fd);
    }
  }
  std::printf("tree: %llu entries made in %.1f s\n", static_cast<unsigned long long>(n),
              std::chrono::duration<double>(Clock::now() - made).count());

  // Two passes: a 2 s deadline, and 600 s, which stands in for no budget.
  for (const auto& [label, budget] : {std::pair{"2 s budget", std::chrono::milliseconds(2000)},
                                      std::pair{"no budget ", std::chrono::milliseconds(600000)}}) {
    const auto start = Clock::now();
    // The deadline is an absolute time point, start plus the budget.
    auto r = platform::measure_tree(root, start + budget);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (!r.ok()) return std::fprintf(stderr, "measure failed: %s\n", r.error().message.c_str()), 1;
    // Entries measured are printed beside those made; complete false means the deadline stopped
    // the walk.
    std::printf("%s: %.3f s, %llu of %llu entries, %s, %llu unreadable\n", label, s,
                static_cast<unsigned long long>(r->entries), static_cast<unsigned long long>(n),
                r->complete ? "complete" : "stopped at the deadline", static_cast<unsigned long long>(r->unreadable));
  }
  return 0;
}
