// Depth benchmark: one operation on a deep folder chain per run, so /usr/bin/time -v around
// the process gives that operation's peak memory (the run script does that).
//   trash DEPTH NAMELEN      move a folder holding a DEPTH-level chain of NAMELEN-byte names
//                            to the Trash (a private XDG_DATA_HOME), through delete_items
//   permanent DEPTH NAMELEN  the same, deleted permanently
//   compare DEPTH            compare_scans of two scan indexes of a DEPTH-level chain whose
//                            current one has a 2 MiB file at the bottom (every level grew)
//   users DEPTH              user_storage_report of a DEPTH-level chain below /home/ann
// Prints the operation's own wall time and its outcome. The chain is made with relative
// mkdirat (tests/support/deep_tree.h) and removed the same way afterwards.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "analysis/reports.h"
#include "cleanup/deletion.h"
#include "scanner/raw_scan.h"
#include "scanner/scan_registry.h"
#include "store/database.h"
#include "support/deep_tree.h"

using namespace varnolt;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void publish(scanner::ScanState& scans, const std::string& id, scanner::RawScan raw) {
  scanner::ScanEntry e;
  e.scan_id = id;
  e.root_path = raw.root_path();
  e.root_name = scanner::root_name_of(e.root_path);
  e.index = std::make_shared<SharedGuarded<scanner::ScanIndex>>(scanner::kIndexPoisonedText,
                                                                scanner::ScanIndex::build(std::move(raw)));
  auto registry = scans.registry.lock();
  (*registry)->emplace(id, std::move(e));
}

int delete_run(bool trash, size_t depth, size_t name_len) {
  char pattern[] = "/tmp/varnolt-depth-XXXXXX";
  const std::string base = ::mkdtemp(pattern);
  // Before any GLib call: the home Trash of this run lies in the temp folder.
  ::setenv("XDG_DATA_HOME", (base + "/data-home").c_str(), 1);
  ::mkdir((base + "/data-home").c_str(), 0700);
  ::mkdir((base + "/db").c_str(), 0700);
  const std::string root = base + "/scan";
  ::mkdir(root.c_str(), 0755);
  ::mkdir((root + "/chain").c_str(), 0755);
  scanner::RawScan raw(root);
  uint32_t r = raw.add_root({});
  raw.add_folder(r, "chain", {});
  scanner::ScanState scans;
  publish(scans, "s1", std::move(raw));

  const auto made = Clock::now();
  testing::make_chain(root + "/chain", std::string(name_len, 'n'), depth, 4096);
  std::printf("chain of %zu levels (%zu-byte names) made in %.2f s\n", depth, name_len, seconds_since(made));

  store::DatabaseSlot db{"The database lock was poisoned."};
  {
    auto opened = store::open_database(base + "/db");
    if (!opened) return std::fprintf(stderr, "database: %s\n", opened.error().message.c_str()), 1;
    **db.lock() = std::move(*opened);
  }
  const auto t = Clock::now();
  auto result = cleanup::delete_items(scans, db, "s1", {root + "/chain"},
                                      trash ? cleanup::DeleteMode::kTrash : cleanup::DeleteMode::kPermanent);
  const double took = seconds_since(t);
  if (!result) {
    std::printf("request failed: %s\n", result.error().message.c_str());
  } else if (!result->failed.empty()) {
    std::printf("failed: %.300s\n", result->failed[0].reason.c_str());
  } else {
    std::printf("%s\n", trash ? "moved to the Trash" : "deleted permanently");
  }
  std::printf("operation: %.2f s\n", took);
  testing::remove_tree(base);
  return 0;
}

scanner::RawScan chain_index(const std::string& root, size_t depth, uint64_t bottom_bytes) {
  scanner::RawScan raw(root, PathStyle::kPosix);
  uint32_t f = raw.add_root({});
  for (size_t i = 0; i < depth; ++i) f = raw.add_folder(f, "d", {});
  if (bottom_bytes) {
    scanner::FileRecord file;
    file.size_bytes = bottom_bytes;
    raw.add_file(f, "f.bin", file);
  }
  return raw;
}

int compare_run(size_t depth) {
  scanner::ScanState scans;
  publish(scans, "base", chain_index("/data", depth, 0));
  publish(scans, "cur", chain_index("/data", depth, 2u << 20));
  const auto t = Clock::now();
  auto c = analysis::compare_scans(scans, "base", "cur");
  const double took = seconds_since(t);
  if (!c) return std::fprintf(stderr, "compare failed: %s\n", c.error().message.c_str()), 1;
  std::printf("%zu growing folders listed, the first %.60s (%lld bytes)\n", c->growing_folders.size(),
              c->growing_folders.empty() ? "-" : c->growing_folders[0].path.c_str(),
              c->growing_folders.empty() ? 0LL : static_cast<long long>(c->growing_folders[0].delta_bytes));
  std::printf("operation: %.2f s\n", took);
  return 0;
}

int users_run(size_t depth) {
  scanner::ScanState scans;
  scanner::RawScan raw("/home", PathStyle::kPosix);
  uint32_t f = raw.add_folder(raw.add_root({}), "ann", {});
  for (size_t i = 0; i < depth; ++i) f = raw.add_folder(f, "d", {});
  publish(scans, "s", std::move(raw));
  const auto t = Clock::now();
  auto u = analysis::user_storage_report(scans, "s");
  const double took = seconds_since(t);
  if (!u) return std::fprintf(stderr, "report failed: %s\n", u.error().message.c_str()), 1;
  std::printf("%zu users\n", u->users.size());
  std::printf("operation: %.2f s\n", took);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: depth_bench trash|permanent DEPTH NAMELEN | compare|users DEPTH\n");
    return 2;
  }
  const std::string mode = argv[1];
  const size_t depth = std::strtoull(argv[2], nullptr, 10);
  // As the program itself does at start-up.
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? 65536 : std::min<rlim_t>(lim.rlim_max, 65536);
  ::setrlimit(RLIMIT_NOFILE, &lim);
  if (mode == "trash" || mode == "permanent") {
    if (argc < 4) return 2;
    return delete_run(mode == "trash", depth, std::strtoull(argv[3], nullptr, 10));
  }
  if (mode == "compare") return compare_run(depth);
  if (mode == "users") return users_run(depth);
  return 2;
}
