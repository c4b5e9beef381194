// Benchmark driver for the scan commands, built against the project's libraries by
// bench/scan/run.
//   scan_driver cli PATH [--json] [--top N] [--max-entries N]   the `varnolt scan` code path
//   scan_driver queries TREE WIDE_FOLDER [RUNS]                  times scan_get and scan_children
//   scan_driver cancel TREE [RUNS]                                time from cancel to the walk's end
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/json_writer.h"
#include "commands/app_state.h"
#include "commands/commands.h"
#include "commands/scan_commands.h"
#include "scanner/walker.h"

using namespace varnolt;

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string call(const bridge::CommandTable& table, const char* name, const std::string& body, bool* ok = nullptr) {
  bridge::Reply r = bridge::Dispatcher::run(*table.find(name), body);
  if (ok) *ok = r.ok;
  return std::move(r.json);  // a member is not moved implicitly; the tree answer is ~80 MiB
}

int queries(const std::string& tree, const std::string& wide, int runs) {
  AppState state;  // no pool: scan_start runs the job before it answers
  bridge::CommandTable table;
  commands::register_scan_commands(table, state);
  bool ok = false;
  auto scan = [&](const std::string& root) {
    std::string id = call(table, "scan_start", "{\"options\":{\"rootPath\":" + bridge::JsonWriter::quoted(root) + "}}", &ok);
    if (!ok) {
      std::fprintf(stderr, "scan_start failed: %s\n", id.c_str());
      std::exit(1);
    }
    return id.substr(1, id.size() - 2);
  };

  std::string id = scan(tree);
  std::vector<double> get_ms;
  size_t bytes = 0, nodes = 0;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    std::string json = call(table, "scan_get", "{\"scanId\":\"" + id + "\"}");
    get_ms.push_back(ms_since(t0));
    bytes = json.size();
    nodes = 0;
    for (size_t p = json.find("\"kind\":"); p != std::string::npos; p = json.find("\"kind\":", p + 1)) ++nodes;
  }
  // The first answer of a process also maps its buffers for the first time; both figures count.
  std::printf("scan_get\t%.1f ms (median; first %.1f ms)\t%zu nodes\t%.1f MiB JSON\n", median(get_ms), get_ms.front(),
              nodes, bytes / 1048576.0);

  std::string wid = scan(wide.substr(0, wide.rfind('/')));
  const char* sorts[] = {"size", "name", "count", "modified"};
  const char* dirs[] = {"desc", "asc"};
  std::vector<double> first_ms, later_ms;
  for (const char* s : sorts) {
    for (const char* d : dirs) {
      std::string q = "{\"query\":{\"scanId\":\"" + wid + "\",\"path\":" + bridge::JsonWriter::quoted(wide) +
                      ",\"limit\":200,\"sort\":\"" + s + "\",\"sortDir\":\"" + d + "\",\"offset\":";
      auto t0 = std::chrono::steady_clock::now();
      std::string page = call(table, "scan_children", q + "0}}", &ok);
      first_ms.push_back(ms_since(t0));
      if (!ok) {
        std::fprintf(stderr, "scan_children failed: %s\n", page.c_str());
        return 1;
      }
      for (int k = 1; k <= 5; ++k) {
        auto t1 = std::chrono::steady_clock::now();
        call(table, "scan_children", q + std::to_string(k * 200) + "}}");
        later_ms.push_back(ms_since(t1));
      }
    }
  }
  std::printf("scan_children first page\t%.1f ms\n", median(first_ms));
  std::printf("scan_children later pages\t%.2f ms\n", median(later_ms));
  return 0;
}

// Starts a walk, lets it run until it has counted `after` entries, sets the cancel flag and
// reports how long the walk took to return.
int cancel(const std::string& tree, int runs) {
  std::vector<double> lat;
  for (int i = 0; i < runs; ++i) {
    scanner::ScanCounters c;
    std::thread t([&] { scanner::walk(tree, {}, c); });
    while (c.entries_scanned.load() < 100000 && c.phase() != scanner::ScanPhase::kAggregating) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto t0 = std::chrono::steady_clock::now();
    c.cancelled = true;
    t.join();
    lat.push_back(ms_since(t0));
  }
  std::printf("cancel latency\t%.1f ms (median, max %.1f ms)\n", median(lat), *std::max_element(lat.begin(), lat.end()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "cli") == 0) {
    std::vector<char*> args(argv, argv + argc);
    args[1] = const_cast<char*>("scan");
    return commands::run_scan_cli(argc, args.data());
  }
  if (argc >= 3 && std::strcmp(argv[1], "cancel") == 0) return cancel(argv[2], argc > 3 ? std::atoi(argv[3]) : 5);
  if (argc >= 4 && std::strcmp(argv[1], "queries") == 0) {
    return queries(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 5);
  }
  std::fprintf(stderr, "usage: scan_driver cli PATH [...] | queries TREE WIDE_FOLDER [RUNS]\n");
  return 2;
}
