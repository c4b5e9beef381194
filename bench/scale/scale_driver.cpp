// Benchmark driver for the whole-disk bench (bench/scale/run), built against the project's
// libraries. One scan of TREE through scan_start (the command table's own code path, job
// run inline), then every view the page asks of a finished scan, each through the command
// table (argument decoding, the subsystem and the JSON answer included):
//
//   scale_driver views TREE WIDE_FOLDER RUNS SNAPSHOT_FOLDER
//
// Prints one row per figure: the median and the first of RUNS calls, and the target.
// Snapshot write and reopen are timed on the snapshot folder's own save and load; the
// comparison is between the fresh scan and a second index rebuilt from the reopened
// snapshot with every thousandth file grown by 5 MiB. The CSV export's memory is the peak
// resident growth of one export written to a file, the peak counter reset just before.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/json_writer.h"
#include "commands/app_state.h"
#include "commands/commands.h"
#include "scanner/snapshot.h"

using namespace varnolt;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS").
long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  }
  return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

struct Driver {
  AppState state;
  bridge::CommandTable table;
  int runs = 5;

  Driver() { commands::register_all(table, state); }

  std::string call(const char* name, const std::string& body, bool* ok = nullptr) {
    const bridge::Command* c = table.find(name);
    if (!c) {
      std::fprintf(stderr, "no command %s\n", name);
      std::exit(1);
    }
    bridge::Reply r = bridge::Dispatcher::run(*c, body);
    if (ok) *ok = r.ok;
    if (!r.ok) {
      std::fprintf(stderr, "%s failed: %s\n", name, r.json.c_str());
      std::exit(1);
    }
    return std::move(r.json);
  }

  // Median and first call of `name` with `body`; prints the row.
  void row(const char* label, const char* name, const std::string& body, double target_ms, const char* extra = "") {
    std::vector<double> ms;
    size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
      auto t0 = Clock::now();
      bytes = call(name, body).size();
      ms.push_back(ms_since(t0));
    }
    print(label, median(ms), ms.front(), target_ms, bytes, extra);
  }

  static void print(const char* label, double med, double first, double target_ms, size_t bytes, const char* extra) {
    std::printf("%-44s %10.1f ms %10.1f ms   < %6.0f ms  %5.2fx  %-4s ", label, med, first, target_ms, med / target_ms,
                med < target_ms ? "ok" : "MISS");
    if (bytes) std::printf("%8.1f KiB answer ", static_cast<double>(bytes) / 1024.0);
    std::printf("%s\n", extra);
  }
};

std::string q(const std::string& s) { return bridge::JsonWriter::quoted(s); }

// A copy of `ix` with every thousandth file 5 MiB larger (something for the comparison to find).
scanner::ScanIndex grown_copy(const scanner::ScanIndex& ix) {
  scanner::RawScan raw = ix.to_raw();
  scanner::RawScan out(raw.root_path(), raw.style());
  out.add_root(raw.folder(0));
  for (uint32_t i = 1; i < raw.folder_count(); ++i)
    out.add_folder(raw.folder(i).parent, raw.name(raw.folder(i).name), raw.folder(i));
  for (uint32_t i = 0; i < raw.file_count(); ++i) {
    scanner::FileRecord r = raw.file(i);
    if (i % 1000 == 0) r.size_bytes += 5 << 20;
    out.add_file(r.parent, raw.name(r.name), r);
  }
  return scanner::ScanIndex::build(std::move(out));
}

int views(const std::string& tree, const std::string& wide, int runs, const std::string& snap_dir) {
  Driver d;
  d.runs = runs;
  auto t0 = Clock::now();
  std::string id = d.call("scan_start", "{\"options\":{\"rootPath\":" + q(tree) + "}}");
  const double scan_ms = ms_since(t0);
  id = id.substr(1, id.size() - 2);
  scanner::ScanEntry entry;
  uint64_t entries = 0;
  {
    auto h = scanner::read_scan(d.state.scans, id);
    if (!h.ok()) {
      std::fprintf(stderr, "scan not published: %s\n", h.error().message.c_str());
      return 1;
    }
    entry = h->entry();
    entries = uint64_t{h->index().folder_count()} + h->index().file_count();
  }
  std::printf("scan through scan_start: %.0f ms, %llu entries (status %s%s), index %.1f MiB, peak RSS %.1f MiB\n\n",
              scan_ms, static_cast<unsigned long long>(entries),
              std::string(scanner::scan_status_text(entry.status)).c_str(), entry.truncated ? ", truncated" : "",
              (*entry.index->read())->memory_bytes() / 1048576.0, status_kib("VmHWM") / 1024.0);
  std::printf("%-44s %13s %13s   %8s  %6s\n", "figure", "median", "first", "target", "ratio");

  const std::string sid = q(id);
  d.row("scan_get (folded tree)", "scan_get", "{\"scanId\":" + sid + "}", 1000);
  for (const char* sort : {"size", "name"}) {
    std::string label = std::string("scan_children widest folder, first page (") + sort + ")";
    // A fresh listing each time: the child cache would answer later calls.
    std::vector<double> ms;
    size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
      const char* dir = i % 2 ? "asc" : "desc";
      std::string body = "{\"query\":{\"scanId\":" + sid + ",\"path\":" + q(wide) + ",\"limit\":200,\"sort\":\"" +
                         sort + "\",\"sortDir\":\"" + dir + "\",\"search\":\"" + std::to_string(i) +
                         "\",\"offset\":0}}";
      auto t1 = Clock::now();
      bytes = d.call("scan_children", body).size();
      ms.push_back(ms_since(t1));
    }
    Driver::print(label.c_str(), median(ms), ms.front(), 50, bytes, "(a new filter each call)");
  }
  d.row("list_large_files (every file, size-desc)", "list_large_files",
        "{\"query\":{\"scanId\":" + sid + ",\"minBytes\":0,\"limit\":200}}", 1000);
  d.row("old_unused_find (12 months)", "old_unused_find",
        "{\"query\":{\"scanId\":" + sid + ",\"months\":12,\"minSizeBytes\":0,\"limit\":500}}", 1000);
  d.row("empty_folders_find", "empty_folders_find", "{\"query\":{\"scanId\":" + sid + ",\"limit\":1000}}", 1000);
  d.row("file_type_breakdown", "file_type_breakdown", "{\"query\":{\"scanId\":" + sid + ",\"limit\":500}}", 1000);
  d.row("super_search name contains \"report\"", "super_search",
        "{\"query\":{\"scanId\":" + sid +
            ",\"conditions\":[{\"field\":\"name\",\"operator\":\"contains\",\"value\":\"report\"}],\"sort\":\"size-"
            "desc\","
            "\"limit\":250}}",
        2000);
  d.row("super_search name wildcard \"*final*.pdf\"", "super_search",
        "{\"query\":{\"scanId\":" + sid +
            ",\"conditions\":[{\"field\":\"name\",\"operator\":\"wildcard\",\"value\":\"*final*.pdf\"}],\"sort\":"
            "\"name-asc\","
            "\"limit\":250}}",
        2000);

  // Snapshots.
  scanner::SnapshotFolder store(snap_dir);
  (void)store.remove_all();
  std::vector<double> write_ms, load_ms;
  {
    auto ix = entry.index->read();
    for (int i = 0; i < runs; ++i) {
      auto t1 = Clock::now();
      if (auto st = store.save(entry, **ix); !st.ok()) {
        std::fprintf(stderr, "snapshot save failed: %s\n", st.error().message.c_str());
        return 1;
      }
      write_ms.push_back(ms_since(t1));
    }
  }
  const uint64_t snap_bytes = store.usage()->total_bytes;
  scanner::ScanEntry loaded;
  for (int i = 0; i < runs; ++i) {
    auto t1 = Clock::now();
    auto l = store.load(id);
    if (!l.ok()) {
      std::fprintf(stderr, "snapshot load failed: %s\n", l.error().message.c_str());
      return 1;
    }
    load_ms.push_back(ms_since(t1));
    loaded = std::move(l).value();
  }
  char extra[128];
  std::snprintf(extra, sizeof extra, "%.0f bytes on disk", static_cast<double>(snap_bytes));
  Driver::print("snapshot write (encode, fsync, rename)", median(write_ms), write_ms.front(), 3000, 0, extra);
  Driver::print("snapshot reopen (read, check, rebuild)", median(load_ms), load_ms.front(), 4000, 0, "");
  const double per_entry = static_cast<double>(snap_bytes) / static_cast<double>(entries);
  std::printf("%-44s %10.1f B                 <= %5.0f B   %5.2fx  %-4s\n", "snapshot bytes per entry", per_entry, 15.0,
              per_entry / 15.0, per_entry <= 15.0 ? "ok" : "MISS");
  (void)store.remove_all();

  // Comparison of two such scans.
  {
    scanner::ScanEntry grown;
    grown.scan_id = "scan-grown";
    grown.root_path = entry.root_path;
    grown.root_name = entry.root_name;
    grown.started_at_ms = entry.started_at_ms + 1000;
    grown.finished_at_ms = grown.started_at_ms;
    grown.index = std::make_shared<SharedGuarded<scanner::ScanIndex>>(scanner::kIndexPoisonedText,
                                                                      grown_copy(**loaded.index->read()));
    loaded = {};
    (*d.state.scans.registry.lock())->emplace(grown.scan_id, std::move(grown));
  }
  d.row("compare_scans (every 1000th file grown)", "compare_scans",
        "{\"baselineScanId\":" + sid + ",\"currentScanId\":\"scan-grown\"}", 3000);
  (*d.state.scans.registry.lock())->erase("scan-grown");

  // CSV export of every file, streamed to a file as the page's download link does.
  {
    const std::string out_path = snap_dir + "/export.csv";
    const long rss0 = status_kib("VmRSS");
    const bool reset = reset_peak();
    auto t1 = Clock::now();
    const std::string link =
        d.call("export_scan_csv_link", "{\"request\":{\"scanId\":" + sid + ",\"exportType\":\"all-files\"}}");
    const std::string prefix = "{\"url\":\"/api/download/";
    auto download = d.state.downloads.take(link.substr(prefix.size(), 32));
    uint64_t bytes = 0;
    {
      std::ofstream out(out_path, std::ios::binary);
      if (!download ||
          !download
               ->writer([&](std::string_view block) {
                 bytes += block.size();
                 return static_cast<bool>(out.write(block.data(), static_cast<std::streamsize>(block.size())));
               })
               .ok()) {
        std::fprintf(stderr, "the streamed export failed: %s\n", link.c_str());
        return 1;
      }
    }
    const double ms = ms_since(t1);
    const long growth = status_kib("VmHWM") - rss0;
    std::remove(out_path.c_str());
    std::printf("%-44s %10.1f MiB               < %6.0f MiB %5.2fx  %-4s %.0f MiB file in %.0f ms%s\n",
                "CSV export all-files, streamed: peak RSS growth", growth / 1024.0, 50.0, growth / 1024.0 / 50.0,
                growth < 50 * 1024 ? "ok" : "MISS", static_cast<double>(bytes) / 1048576.0, ms,
                reset ? "" : " (peak not reset: figure includes the scan)");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::strcmp(argv[1], "views") == 0) return views(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
  std::fprintf(stderr, "usage: scale_driver views TREE WIDE_FOLDER RUNS SNAPSHOT_FOLDER\n");
  return 2;
}
