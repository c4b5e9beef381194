// Search benchmark: builds a synthetic 1 000 000-entry scan index in memory (the same
// RawScan → ScanIndex::build path a real scan takes), registers it like a finished scan
// and times super_search end to end (checks, compile, registry + index locks, one pass,
// ordering, page records with categories). Prints one line per query: median and worst
// of the runs, the match count and the page size.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/categories.h"
#include "analysis/category_matcher.h"
#include "scanner/raw_scan.h"
#include "scanner/scan_registry.h"
#include "search/folder_categories.h"
#include "search/search.h"

using namespace varnolt;

namespace {

constexpr int64_t kYear2015 = 1420070400000;
constexpr int64_t kYear2025 = 1735689600000;

const char* kExtensions[] = {"jpg", "JPG", "png", "mp4", "mkv", "mov", "pdf", "docx", "txt", "cpp",
                             "h",   "js",  "json", "zip", "iso", "exe", "dll", "so",  "log", "dat"};

// ~1 000 000 entries: 50 000 folders in a tree up to 8 levels deep and 950 000 files,
// ~19 per folder.
scanner::ScanIndex build_index(uint64_t seed) {
  std::mt19937_64 rng(seed);
  scanner::RawScan raw("/data", PathStyle::kPosix);
  std::vector<uint32_t> folders = {raw.add_root({})};
  std::vector<uint32_t> depth = {0};
  const char* folder_stems[] = {"Projects", "photos", "Videos", "cache", "src", "node_modules", "Downloads", "backup"};
  for (uint32_t i = 1; i < 50000; ++i) {
    uint32_t parent;
    do parent = static_cast<uint32_t>(rng() % folders.size());
    while (depth[parent] >= 8);
    folders.push_back(raw.add_folder(parent, std::string(folder_stems[rng() % 8]) + "_" + std::to_string(i), {}));
    depth.push_back(depth[parent] + 1);
  }
  std::string long_a(120, 'a');
  for (uint32_t i = 0; i < 950000; ++i) {
    scanner::FileRecord r;
    // Log-uniform sizes from 1 B to ~4 GiB.
    r.size_bytes = static_cast<uint64_t>(std::exp2(static_cast<double>(rng() % 3200) / 100.0));
    r.modified_at_ms = kYear2015 + static_cast<int64_t>(rng() % static_cast<uint64_t>(kYear2025 - kYear2015));
    r.created_at_ms = rng() % 4 == 0 ? scanner::kNoTime : r.modified_at_ms - static_cast<int64_t>(rng() % 1000000000);
    std::string name;
    switch (rng() % 6) {
      case 0: name = "IMG_" + std::to_string(rng() % 100000); break;
      case 1: name = "Report-" + std::to_string(2000 + rng() % 30) + "-" + std::to_string(rng() % 12); break;
      case 2: name = "movie " + std::to_string(rng() % 5000) + " (final)"; break;
      case 3: name = long_a.substr(0, 20 + rng() % 100) + "b"; break;  // food for (a+)+$
      case 4: name = "lib" + std::to_string(rng()) + ".so"; break;
      default: name = "notes_" + std::to_string(rng() % 1000000); break;
    }
    if (rng() % 10 != 0) name += std::string(".") + kExtensions[rng() % 20];
    // Like a walker: a folder's files arrive together (folders themselves in walk order,
    // not path order).
    raw.add_file(folders[static_cast<size_t>(i) * folders.size() / 950000], name, r);
  }
  return scanner::ScanIndex::build(std::move(raw));
}

using FileCategories = search::FolderCachedCategories<analysis::CategoryMatcher, analysis::category_id>;

// CPU time of this thread: on a shared machine the wall clock mostly measures the
// neighbours, so both are printed.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Figure {
  double median_ms = 0, worst_ms = 0, cpu_median_ms = 0, cpu_worst_ms = 0;
  uint64_t total = 0;
  size_t items = 0;
};

Figure time_query(scanner::ScanState& scans, const search::SearchRequest& request, int runs) {
  std::vector<double> ms, cpu;
  Figure f;
  for (int i = 0; i < runs; ++i) {
    double cpu_start = thread_cpu_ms();
    auto start = std::chrono::steady_clock::now();
    auto result = search::super_search(scans, request, FileCategories());
    auto end = std::chrono::steady_clock::now();
    cpu.push_back(thread_cpu_ms() - cpu_start);
    if (!result.ok()) {
      std::fprintf(stderr, "query failed: %s\n", result.error().message.c_str());
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    f.total = result->total;
    f.items = result->items.size();
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  f.median_ms = ms[ms.size() / 2];
  f.worst_ms = ms.back();
  f.cpu_median_ms = cpu[cpu.size() / 2];
  f.cpu_worst_ms = cpu.back();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  auto t0 = std::chrono::steady_clock::now();
  scanner::ScanState scans;
  {
    scanner::ScanEntry entry;
    entry.scan_id = "bench";
    entry.root_path = "/data";
    entry.index = std::make_shared<SharedGuarded<scanner::ScanIndex>>(scanner::kIndexPoisonedText, build_index(42));
    (*scans.registry.lock())->emplace("bench", std::move(entry));
  }
  uint64_t entries = 0;
  {
    auto handle = scanner::read_scan(scans, "bench");  // locks released at the end of this block
    entries = handle->index().folder_count() + handle->index().file_count();
  }
  std::printf("index: %llu entries built in %.0f ms; %d runs per query (median / worst)\n",
              static_cast<unsigned long long>(entries),
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(), runs);

  struct Named {
    const char* label;
    double target_ms;
    search::SearchRequest request;
  };
  auto request = [](std::string combinator, std::vector<search::ConditionInput> rules, std::string sort) {
    search::SearchRequest r;
    r.scan_id = "bench";
    r.combinator = std::move(combinator);
    r.conditions = std::move(rules);
    r.sort = std::move(sort);
    r.limit = 250;
    return r;
  };
  const std::vector<Named> queries = {
      {"3 AND rules (ext in video, size >= 100MB, modified < 2020-01-01)", 150,
       request("and",
               {{"extension", "inGroup", "video", std::nullopt},
                {"size", "greaterOrEqual", "100MB", std::nullopt},
                {"modified", "lessThan", "2020-01-01", std::nullopt}},
               "size-desc")},
      {"case-insensitive regex over all names: report-20\\d\\d", 400,
       request("and", {{"name", "regex", "report-20\\d\\d", std::nullopt}}, "size-desc")},
      {"pathological regex (a+)+$ over all names", 400,
       request("and", {{"name", "regex", "(a+)+$", std::nullopt}}, "size-desc")},
      {"pathological regex (a|aa)*c over all names", 400,
       request("and", {{"name", "regex", "(a|aa)*c", std::nullopt}}, "size-desc")},
      {"wildcard *.JPG over all names, name-asc", 0,
       request("and", {{"name", "wildcard", "*.JPG", std::nullopt}}, "name-asc")},
      {"no rules (every file), size-desc", 0, request("and", {}, "size-desc")},
      {"no rules (every file), name-asc", 0, request("and", {}, "name-asc")},
      {"category equals media OR ext equals iso", 0,
       request("or", {{"category", "equals", "media", std::nullopt}, {"extension", "equals", "iso", std::nullopt}},
               "modified-desc")},
  };
  std::printf("%-66s %9s %9s %9s %9s %8s %6s %8s\n", "query (first page, limit 250)", "wall med", "wall max",
              "cpu med", "cpu max", "matches", "items", "target");
  bool all_met = true;
  for (const auto& q : queries) {
    Figure f = time_query(scans, q.request, runs);
    // The target holds for the median on this machine's CPU time (the wall clock on a
    // loaded, shared machine is printed alongside).
    bool met = q.target_ms == 0 || f.cpu_median_ms < q.target_ms;
    all_met = all_met && met;
    std::printf("%-66s %9.1f %9.1f %9.1f %9.1f %8llu %6zu %8s\n", q.label, f.median_ms, f.worst_ms, f.cpu_median_ms,
                f.cpu_worst_ms,
                static_cast<unsigned long long>(f.total), f.items,
                q.target_ms == 0 ? "-" : (met ? "met" : "MISSED"));
  }
  return all_met ? 0 : 1;
}
