// Snapshot benchmark: builds a synthetic scan index (RawScan → ScanIndex::build, as a real
// scan does), then times the snapshot write (encode + temporary file + fsync + rename), the
// load (read + checksum + decompress + rebuild of the index) and compare_scans of two such
// scans (one reopened from its snapshot). Prints bytes per entry on disk and the memory of
// the loaded index beside the fresh one.
//
// The tree: folders up to 7 levels deep with ~19 files each; names from a small vocabulary
// with numbers and extensions; modification times clustered per folder (within an hour, ms
// precision) across ten years; half the creation times equal the modification time, the
// rest up to a day earlier; sizes log-spread from 0 to ~1 GiB; allocated sizes in 4 KiB
// blocks.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analysis/reports.h"
#include "platform/platform.h"
#include "scanner/raw_scan.h"
#include "scanner/scan_registry.h"
#include "scanner/snapshot.h"
#include "scanner/walker.h"

using namespace varnolt;

namespace {

constexpr int64_t kYear2015 = 1420070400000;
const char* kStems[] = {"IMG_", "report-", "notes_", "track ", "index", "main", "test_", "data", "page", "invoice "};
const char* kExt[] = {".jpg", ".png", ".pdf", ".txt", ".cpp", ".h", ".js", ".json", ".mp3", ".zip", ".log", ""};
const char* kFolders[] = {"src", "Photos", "cache", "node_modules", "2021", "backup", "docs", "lib", "Music", "tmp"};

scanner::ScanIndex build_index(uint64_t entries, uint64_t seed, bool grown) {
  std::mt19937_64 rng(seed);
  scanner::RawScan raw("/data", PathStyle::kPosix);
  std::vector<uint32_t> folders = {raw.add_root({})};
  std::vector<uint32_t> depth = {0};
  const uint64_t n_folders = entries / 20;
  for (uint64_t i = 1; i < n_folders; ++i) {
    uint32_t parent = folders[rng() % folders.size()];
    if (depth[parent] >= 7) parent = 0;
    scanner::FolderRecord f;
    f.modified_at_ms = kYear2015 + static_cast<int64_t>(rng() % 315360000000ULL);
    f.created_at_ms = f.modified_at_ms;
    std::string name = std::string(kFolders[rng() % 10]) + (rng() % 3 ? "" : "-" + std::to_string(i));
    folders.push_back(raw.add_folder(parent, name, f));
    depth.push_back(depth[parent] + 1);
  }
  const uint64_t n_files = entries - n_folders;
  int64_t base = kYear2015;
  for (uint64_t i = 0; i < n_files; ++i) {
    const size_t folder = static_cast<size_t>(i * folders.size() / n_files);
    if (i == 0 || folder != static_cast<size_t>((i - 1) * folders.size() / n_files)) {
      base = kYear2015 + static_cast<int64_t>(rng() % 315360000000ULL);
    }
    scanner::FileRecord r;
    const int bits = static_cast<int>(rng() % 31);
    r.size_bytes = bits == 0 ? 0 : (rng() & ((uint64_t{1} << bits) - 1));
    if (grown && i % 1000 == 0) r.size_bytes += 5 << 20;
    r.disk_size_bytes = (r.size_bytes + 4095) / 4096 * 4096;
    r.flags = scanner::record_flags::kDiskKnown;
    r.modified_at_ms = base + static_cast<int64_t>(rng() % 3600000);
    r.created_at_ms = rng() % 2 ? r.modified_at_ms : r.modified_at_ms - static_cast<int64_t>(rng() % 86400000);
    std::string name = std::string(kStems[rng() % 10]) + std::to_string(i % 4000) + kExt[rng() % 12];
    raw.add_file(folders[folder], name, r);
  }
  return scanner::ScanIndex::build(std::move(raw));
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// A real folder instead of the synthetic tree (the same walk a scan does); `grown` adds
// 5 MiB to every thousandth file so the comparison has something to find.
scanner::ScanIndex walk_index(const std::string& root, bool grown) {
  scanner::ScanCounters counters;
  scanner::WalkResult walked = scanner::walk(root, scanner::WalkOptions{}, counters);
  scanner::ScanIndex ix = scanner::ScanIndex::build(std::move(walked.raw));
  if (!grown) return ix;
  scanner::RawScan raw = ix.to_raw();
  scanner::RawScan out(raw.root_path(), raw.style());
  out.add_root(raw.folder(0));
  for (uint32_t i = 1; i < raw.folder_count(); ++i) out.add_folder(raw.folder(i).parent, raw.name(raw.folder(i).name), raw.folder(i));
  for (uint32_t i = 0; i < raw.file_count(); ++i) {
    scanner::FileRecord r = raw.file(i);
    if (i % 1000 == 0) r.size_bytes += 5 << 20;
    out.add_file(r.parent, raw.name(r.name), r);
  }
  return scanner::ScanIndex::build(std::move(out));
}

int main(int argc, char** argv) {
  // argv[1]: an entry count for the synthetic tree, or an absolute folder to walk.
  const std::string what = argc > 1 ? argv[1] : "500000";
  const bool real = !what.empty() && what[0] == '/';
  const uint64_t entries = real ? 0 : std::strtoull(what.c_str(), nullptr, 10);
  const std::string folder = argc > 2 ? argv[2] : "/tmp/varnolt-snapshot-bench";
  const int runs = 5;
  scanner::ScanState scans;
  scans.snapshot_folder = folder;
  scanner::SnapshotFolder store(folder);
  (void)store.remove_all();

  auto publish = [&](const std::string& id, scanner::ScanIndex ix) {
    scanner::ScanEntry e;
    e.scan_id = id;
    e.root_path = ix.root_path();
    e.root_name = "data";
    e.started_at_ms = kYear2015;
    e.index = std::make_shared<SharedGuarded<scanner::ScanIndex>>(scanner::kIndexPoisonedText, std::move(ix));
    (*scans.registry.lock())->emplace(id, e);
    return e;
  };
  scanner::ScanEntry base = publish("scan-base", real ? walk_index(what, false) : build_index(entries, 1, false));
  scanner::ScanEntry cur = publish("scan-current", real ? walk_index(what, true) : build_index(entries, 1, true));
  const auto base_ix = base.index->read();
  const uint64_t total = (*base_ix)->folder_count() + (*base_ix)->file_count();

  double write_best = 1e9, load_best = 1e9, cmp_best = 1e9;
  for (int r = 0; r < runs; ++r) {
    auto t = std::chrono::steady_clock::now();
    if (auto st = store.save(base, **base_ix); !st.ok()) {
      std::fprintf(stderr, "save failed: %s\n", st.error().message.c_str());
      return 1;
    }
    write_best = std::min(write_best, ms_since(t));
  }
  const uint64_t bytes = store.usage()->total_bytes;
  // The payload size the header declares: how far the file expands when it is read.
  uint64_t payload = 0;
  if (auto head = platform::read_file(store.path_of("scan-base")); head.ok() && head->size() >= 24) {
    for (int i = 7; i >= 0; --i) payload = (payload << 8) | static_cast<uint8_t>((*head)[16 + i]);
  }
  size_t loaded_memory = 0;
  for (int r = 0; r < runs; ++r) {
    auto t = std::chrono::steady_clock::now();
    auto loaded = store.load("scan-base");
    if (!loaded.ok()) {
      std::fprintf(stderr, "load failed: %s\n", loaded.error().message.c_str());
      return 1;
    }
    load_best = std::min(load_best, ms_since(t));
    loaded_memory = (*loaded->index->read())->memory_bytes();
  }
  // The baseline leaves memory and comes back from its snapshot, as after a restart.
  (*scans.registry.lock())->erase("scan-base");
  (void)scanner::ensure_scan_loaded(scans, "scan-base");
  for (int r = 0; r < runs; ++r) {
    auto t = std::chrono::steady_clock::now();
    auto c = analysis::compare_scans(scans, "scan-base", "scan-current");
    if (!c.ok()) {
      std::fprintf(stderr, "compare failed: %s\n", c.error().message.c_str());
      return 1;
    }
    cmp_best = std::min(cmp_best, ms_since(t));
  }
  std::printf("tree               %s\n", real ? what.c_str() : "synthetic");
  std::printf("entries            %llu\n", static_cast<unsigned long long>(total));
  std::printf("snapshot write     %.0f ms   (target <= 300 ms; encode, fsync, rename; best of %d)\n", write_best, runs);
  std::printf("bytes on disk      %llu = %.1f bytes/entry   (target <= 25)\n", static_cast<unsigned long long>(bytes),
              static_cast<double>(bytes) / static_cast<double>(total));
  std::printf("payload            %llu = %.1f bytes/entry, %.1f times the file   (read bound: 64 times + 1 MiB)\n",
              static_cast<unsigned long long>(payload), static_cast<double>(payload) / static_cast<double>(total),
              static_cast<double>(payload) / static_cast<double>(bytes));
  std::printf("snapshot load      %.0f ms   (target <= 500 ms; read, check, decompress, rebuild)\n", load_best);
  std::printf("compare_scans      %.0f ms   (target <= 300 ms; baseline reopened from its snapshot)\n", cmp_best);
  std::printf("index memory       fresh %.1f MiB, loaded %.1f MiB\n", (*base_ix)->memory_bytes() / 1048576.0,
              loaded_memory / 1048576.0);
  (void)store.remove_all();
  return 0;
}
