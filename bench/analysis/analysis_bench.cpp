// Times the analysis reports on a synthetic 1 000 000-entry index (default) and list_drives.
// Usage: analysis_bench [entries] [runs]. Prints one line per report: median and best
// milliseconds over the runs, and the target. Built and run by bench/analysis/run.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "analysis/csv_export.h"
#include "analysis/drives.h"
#include "analysis/file_details.h"
#include "analysis/reports.h"
#include "bridge/json_writer.h"
#include "core/units.h"
#include "scanner/raw_scan.h"
#include "scanner/scan_index.h"
#include "scanner/scan_registry.h"

using namespace varnolt;
using Clock = std::chrono::steady_clock;

namespace {

const char* kExt[] = {"txt", "jpg", "png", "mp4", "js", "ts", "json", "pdf", "docx", "zip", "so", "o", "h", "cpp",
                      "py", "log", "dat", "bin", "mp3", "", "md", "html", "css", "gz", "exe", "dll", "lock", "yml"};
const char* kDirs[] = {"src", "lib", "node_modules", "Downloads", "Documents", "Pictures", "cache", ".git", "build",
                       "target", "vendor", "assets", "test", "docs", "images", "data", "logs", "tmp", "packages",
                       "Music", "Videos", "Projects", "config", "share", "bin"};

// A deterministic tree: folders of 5..40 entries, depth up to 9, log-uniform sizes with a
// few files above 100 MiB, times spread over five years, some empty folder chains.
scanner::RawScan synthetic(uint64_t entries) {
  // Fixed seed, so every run builds the same tree and timings of different runs compare like for
  // like.
  std::mt19937_64 rng(42);
  scanner::RawScan raw("/home/bench", PathStyle::kPosix);
  const uint32_t root = raw.add_root({});
  // Folders that can still take children, each with its depth; the cursor picks them round-robin,
  // so new entries spread over every open folder instead of piling into the newest one.
  std::vector<std::pair<uint32_t, uint32_t>> open{{root, 0}};  // (folder, depth)
  const int64_t now = now_ms();
  // Counts entries made so far, starting at 1 for the root.
  uint64_t made = 1;
  size_t cursor = 0;
  while (made < entries) {
    auto [folder, depth] = open[cursor % open.size()];
    ++cursor;
    // rng() % 36 gives 0..35, so a visit adds 5..40 entries, cut short once made reaches entries.
    const int children = 5 + static_cast<int>(rng() % 36);
    for (int c = 0; c < children && made < entries; ++c, ++made) {
      const uint64_t roll = rng() % 100;
      // About 6 entries in 100 become folders, and only above depth 9; at depth 9 every roll makes
      // a file.
      if (roll < 6 && depth < 9) {
        // One of the 25 kDirs names, two times in three with a numeric suffix such as "cache-417".
        std::string name = std::string(kDirs[rng() % 25]) + (rng() % 3 ? "-" + std::to_string(rng() % 1000) : "");
        scanner::FolderRecord fr;
        fr.modified_at_ms = now - static_cast<int64_t>(rng() % (5ull * 365 * 86400000));
        const uint32_t f = raw.add_folder(folder, name, fr);
        // One new folder in ten gets two nested empty folders and is never opened for more
        // children, so the whole chain stays empty; made += 2 counts those two folders.
        if (rng() % 10 == 0) {  // an empty chain
          raw.add_folder(raw.add_folder(f, "empty", {}), "deeper", {});
          made += 2;
        } else {
          open.push_back({f, depth + 1});
        }
      } else {
        // The empty string in kExt makes a file without an extension (the ternary below adds no
        // dot).
        const char* ext = kExt[rng() % (sizeof kExt / sizeof *kExt)];
        std::string name = "file_" + std::to_string(made) + (*ext ? std::string(".") + ext : "");
        scanner::FileRecord r;
        // An exponent uniform in [0, 28) gives sizes log-uniform from 1 byte to just under 2^28
        // bytes, so small files outnumber large ones.
        const double exp = std::uniform_real_distribution<double>(0, 28)(rng);
        r.size_bytes = static_cast<uint64_t>(std::pow(2.0, exp));
        // About one file in 20000 is forced to 100 MiB plus up to 5e9 bytes, so the 100 MiB
        // large-file query has rows.
        if (rng() % 20000 == 0) r.size_bytes = 104857600 + rng() % 5000000000ull;
        // Disk size is rounded up to whole 4096-byte blocks: 5000 bytes gives 8192, 4096 stays
        // 4096.
        r.disk_size_bytes = (r.size_bytes + 4095) / 4096 * 4096;
        r.flags |= scanner::record_flags::kDiskKnown;
        r.modified_at_ms = now - static_cast<int64_t>(rng() % (5ull * 365 * 86400000));
        raw.add_file(folder, name, r);
      }
    }
  }
  return raw;
}

// Wall time and this thread's CPU time: on a shared machine the wall time includes waiting
// for a core, the CPU time is what the report itself costs.
struct Figure {
  double median_ms;
  double best_ms;
  double cpu_median_ms;
  // worst_ms is read only by list_drives, whose target is judged on the slowest call.
  double worst_ms;
};

// CPU time of the calling thread only: work a report hands to other threads is not counted here.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Wall and CPU lists are sorted separately, so the two medians can come from different runs; index
// size / 2 is the upper median for even counts, e.g. the third fastest of 4 runs.
Figure time_it(int runs, const std::function<void()>& fn) {
  std::vector<double> ms, cpu;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    const double c = thread_cpu_ms();
    fn();
    cpu.push_back(thread_cpu_ms() - c);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  return {ms[ms.size() / 2], ms.front(), cpu[cpu.size() / 2], ms.back()};
}

// A target is met when the median CPU time is within it (the wall time is printed beside).
void row(const char* name, Figure f, const char* target, bool ok, const std::string& extra = {}) {
  // Columns: name, wall median, wall best, CPU median, target, then ok or MISS and any extra text.
  std::printf("%-44s %9.1f %9.1f %9.1f ms   %-12s %s %s\n", name, f.median_ms, f.best_ms, f.cpu_median_ms, target,
              ok ? "ok  " : "MISS", extra.c_str());
}

// Unwraps a Result or prints what failed and exits, so an error path is never timed as a report.
template <typename T>
T must(Result<T> r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().message.c_str());
    std::exit(1);
  }
  return std::move(r).value();
}

}  // namespace

int main(int argc, char** argv) {
  // With --details PATH, times file_details three times on an empty ScanState and prints whether
  // it answered or the error text.
  if (argc == 3 && std::string(argv[1]) == "--details") {
    // file_details of an item on a mount: how long until it answers (or refuses).
    scanner::ScanState none;
    for (int i = 0; i < 3; ++i) {
      auto t = Clock::now();
      auto d = analysis::file_details(none, argv[2]);
      std::printf("file_details %-40s %7.1f ms  %s\n", argv[2],
                  std::chrono::duration<double, std::milli>(Clock::now() - t).count(),
                  d.ok() ? "answered" : display_text(d.error()).c_str());
    }
    return 0;
  }
  // Defaults to 1 000 000 entries and 5 runs; a non-numeric argument gives 0.
  const uint64_t entries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

  auto t0 = Clock::now();
  scanner::ScanState scans;
  {
    // raw lives only in this block: it is moved into the built index, which is registered under
    // "bench", the id every query below uses.
    scanner::RawScan raw = synthetic(entries);
    scanner::ScanEntry e;
    e.scan_id = "bench";
    e.root_path = raw.root_path();
    e.root_name = "bench";
    e.index = std::make_shared<SharedGuarded<scanner::ScanIndex>>(scanner::kIndexPoisonedText,
                                                                   scanner::ScanIndex::build(std::move(raw)));
    (*scans.registry.lock().value())["bench"] = std::move(e);
  }
  {
    // The read handle lives only in this block, so it is gone before the timed reports read the
    // scan.
    auto h = must(scanner::read_scan(scans, "bench"), "read");
    // t0 was taken before synthetic, so the printed build time covers both generation and index
    // build.
    std::printf("index: %u folders + %u files = %u entries, built in %.0f ms\n\n", h.index().folder_count(),
                h.index().file_count(), h.index().folder_count() + h.index().file_count(),
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::printf("%-44s %9s %9s %9s      %-12s\n", "report", "wall med", "wall best", "cpu med", "target");

  analysis::LargeFileQuery lq;
  lq.scan_id = "bench";
  // 100 MiB threshold, at most 250 rows.
  lq.min_bytes = 104857600;
  lq.limit = 250;
  Figure f = time_it(runs, [&] { must(analysis::list_large_files(scans, lq), "large"); });
  row("list_large_files (100 MiB, size-desc, 250)", f, "< 150 ms", f.cpu_median_ms < 150);
  // With no minimum every file qualifies, so this times the sort over the whole index.
  lq.min_bytes = 0;
  f = time_it(runs, [&] { must(analysis::list_large_files(scans, lq), "large"); });
  row("list_large_files (every file, size-desc)", f, "< 150 ms", f.cpu_median_ms < 150);
  // Same query sorted by name; no target, so the row always prints ok.
  lq.sort = "name-asc";
  f = time_it(runs, [&] { must(analysis::list_large_files(scans, lq), "large"); });
  row("list_large_files (every file, name-asc)", f, "(no target)", true);

  analysis::TypeBreakdownQuery tq{"bench", std::nullopt, 500};
  f = time_it(runs, [&] { must(analysis::file_type_breakdown(scans, tq), "types"); });
  row("file_type_breakdown", f, "< 150 ms", f.cpu_median_ms < 150);

  analysis::OldUnusedQuery oq;
  oq.scan_id = "bench";
  oq.months = 12;
  oq.min_size_bytes = 0;
  // now_ms is fixed once, so every run uses the same 12-month cutoff.
  oq.now_ms = now_ms();
  f = time_it(runs, [&] { must(analysis::old_unused_find(scans, oq), "old"); });
  row("old_unused_find (12 months, any size)", f, "< 150 ms", f.cpu_median_ms < 150);

  analysis::EmptyFoldersQuery eq{"bench", std::nullopt, 1000};
  f = time_it(runs, [&] { must(analysis::empty_folders_find(scans, eq), "empty"); });
  row("empty_folders_find", f, "< 300 ms", f.cpu_median_ms < 300);

  size_t bytes = 0;
  f = time_it(runs, [&] { bytes = must(analysis::export_scan_csv(scans, "bench", "all-files"), "csv").size(); });
  // Throughput from the CPU median: 300 MB of CSV in 1000 ms gives 300 MB/s; bytes is the size
  // from the last run.
  const double mbps = static_cast<double>(bytes) / 1e6 / (f.cpu_median_ms / 1000.0);
  // snprintf cuts any longer text to 95 characters.
  char extra[96];
  std::snprintf(extra, sizeof extra, "%.0f MB, %.0f MB/s (cpu), %.0f MB/s (wall)", static_cast<double>(bytes) / 1e6,
                mbps, static_cast<double>(bytes) / 1e6 / (f.median_ms / 1000.0));
  row("export_scan_csv all-files", f, "> 200 MB/s", mbps > 200, extra);
  {
    // The command answers the text as one JSON string: the bridge's writer escapes it.
    const std::string csv = must(analysis::export_scan_csv(scans, "bench", "all-files"), "csv");
    size_t json = 0;
    Figure q = time_it(runs, [&] { json = bridge::JsonWriter::quoted(csv).size(); });
    // The two CPU medians added give the cost of producing the answer: e.g. 1000 ms export plus
    // 500 ms quoting of 300 MB is 200 MB/s.
    const double total_cpu = f.cpu_median_ms + q.cpu_median_ms;
    std::snprintf(extra, sizeof extra, "%.0f MB/s CSV+JSON (cpu)", static_cast<double>(bytes) / 1e6 / (total_cpu / 1000.0));
    row("  + JSON string of the answer", q, "(bridge)", true, extra);
    (void)json;
  }

  f = time_it(runs, [&] { must(analysis::user_storage_report(scans, "bench"), "users"); });
  row("user_storage_report", f, "(no target)", true);
  // Times compare_scans on two identical inputs.
  f = time_it(runs, [&] { must(analysis::compare_scans(scans, "bench", "bench"), "compare"); });
  row("compare_scans (scan with itself)", f, "(no target)", true);

  size_t drives = 0, disconnected = 0;
  // Each run lists the drives anew; the counts printed come from the last run.
  f = time_it(runs, [&] {
    auto list = analysis::list_drives();
    drives = list.size();
    disconnected = static_cast<size_t>(std::count_if(list.begin(), list.end(), [](auto& d) { return d.is_disconnected; }));
  });
  std::snprintf(extra, sizeof extra, "%zu drives, %zu disconnected, slowest call %.1f ms wall", drives, disconnected,
                f.worst_ms);
  // Unlike the other rows, the target is checked on the worst wall time: a call that waits on a
  // mount costs wall time, not CPU.
  row("list_drives", f, "< 50 ms", f.worst_ms < 50, extra);
  return 0;
}
