// `varnolt scan`: one scan through the same job the bridge runs, without server or
// database, then a summary on stdout (or JSON). A relative PATH is taken from the current
// folder and normalised lexically before the usual root checks.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bridge/json_writer.h"
#include "commands/cli_options.h"
#include "commands/scan_commands.h"
#include "core/units.h"
#include "scanner/scan_job.h"

namespace varnolt::commands {
namespace {

using namespace varnolt::scanner;

std::string human_bytes(uint64_t b) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  double v = static_cast<double>(b);
  int u = 0;
  while (v >= 1024 && u < 5) {
    v /= 1024;
    ++u;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
  return buf;
}

// The n largest folders below the root (the root excluded), by total size, ties by path.
std::vector<uint32_t> largest_folders(const ScanIndex& ix, uint64_t n) {
  std::vector<uint32_t> all;
  // Folder 0 is skipped because it is the root; run_scan_cli reads its totals separately at 769.
  for (uint32_t i = 1; i < ix.folder_count(); ++i) all.push_back(i);
  const size_t k = std::min<size_t>(n, all.size());
  // Only the first k places are sorted, and n is clamped to the folder count. For example, with
  // sizes {1:5, 2:9, 3:9} and n=2 the result is [2, 3], because the tie goes to the lower index.
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all.end(), [&](uint32_t a, uint32_t b) {
    if (ix.totals(a).size_bytes != ix.totals(b).size_bytes) return ix.totals(a).size_bytes > ix.totals(b).size_bytes;
    return a < b;  // index order is path order
  });
  all.resize(k);
  return all;
}

}  // namespace

int run_scan_cli(int argc, char** argv) {
  std::string path;
  bool json = false;
  uint64_t top = 10;
  uint64_t max_entries = 0;
  CLI::App cli("Scans one folder and prints its totals and largest folders.", "varnolt scan");
  add_path_argument(cli, path, "The folder to scan (a relative path starts at the current folder)");
  cli.add_flag("--json", json, "Print the scan record (without its tree) and the largest folders as JSON");
  add_whole_number(cli, "--top", top, "How many of the largest folders to list (default 10)");
  add_whole_number(cli, "--max-entries", max_entries,
                   "Stop after this many entries (default 0: every entry, as far as memory allows)");
  if (auto exit = parse_command_line(cli, argc - 1, argv + 1)) return *exit;
  // On failure this has already printed a message and supplies the exit code; on success `path`
  // holds the prepared root.
  if (auto exit = prepare_root_argument(path, "scan")) return *exit;

  ScanState state;
  ScanRequest req;
  req.started_at_ms = now_ms();
  req.scan_id = new_scan_id(req.started_at_ms);
  req.root_path = path;
  req.walk.entry_limit = max_entries;
  // Pruned-node counting costs work, so it is turned on only when its value will be printed.
  req.count_pruned_nodes = json;  // only the JSON record shows prunedNodes
  auto counters = register_running_scan(state, req.scan_id);
  if (!counters.ok()) {
    std::cerr << "varnolt scan: " << display_text(counters.error()) << "\n";
    return 1;
  }
  run_scan_job(state, req, *counters, {});

  auto reg = state.registry.lock();
  if (!reg.ok()) {
    std::cerr << "varnolt scan: " << display_text(reg.error()) << "\n";
    return 1;
  }
  // at() finds the entry because register_running_scan created it under this id above.
  const ScanEntry& e = (*reg)->at(req.scan_id);
  // The index read lock is held through all output. A missing index or a failed lock leaves index
  // null, so totals print as zero and no folders are listed.
  std::optional<SharedGuarded<ScanIndex>::ReadLock> ix;
  if (e.index) {
    auto l = e.index->read();
    if (l.ok()) ix.emplace(std::move(*l));
  }
  const ScanIndex* index = ix ? &**ix : nullptr;

  if (json) {
    // The scan_get record without its tree, plus the largest folders.
    bridge::JsonWriter w;
    write_scan_record(w, e, index, nullptr, false);
    std::string record = w.take();
    // Dropping the record's closing brace lets "top" be appended as one more key. This assumes
    // write_scan_record ends its output with '}'.
    record.pop_back();  // reopen the object to append "top"
    bridge::JsonWriter t;
    t.begin_array();
    if (index) {
      for (uint32_t f : largest_folders(*index, top)) {
        const FolderTotals& tt = index->totals(f);
        t.begin_object()
            .str("path", index->folder_path(f))
            .u64("sizeBytes", tt.size_bytes)
            .opt_u64("diskSizeBytes", tt.disk_size())
            .u64("fileCount", tt.file_count)
            .u64("folderCount", tt.folder_count)
            .end_object();
      }
    }
    t.end_array();
    std::cout << record << ",\"top\":" << t.take() << "}\n";
  } else {
    FolderTotals root;
    // Without an index, root stays default-constructed and all its counts print as their defaults.
    if (index && index->folder_count() > 0) root = index->totals(0);
    std::cout << "Scanned " << bridge::to_valid_utf8(e.root_path) << "\n"
              << "  status:  " << scan_status_text(e.status) << (e.truncated ? " (truncated)" : "") << "\n"
              << "  size:    " << root.size_bytes << " bytes (" << human_bytes(root.size_bytes) << ")\n";
    // The on-disk line appears only when disk_size has a value and an index exists.
    if (auto d = root.disk_size(); d && index) std::cout << "  on disk: " << *d << " bytes (" << human_bytes(*d) << ")\n";
    std::cout << "  files:   " << root.file_count << "\n"
              << "  folders: " << root.folder_count << "\n"
              << "  errors:  " << e.errors.size() << "\n"
              << "  time:    " << e.duration_ms.value_or(0) << " ms\n";
    // --top 0 suppresses the list in text output; in JSON it produces an empty "top" array.
    if (index && top > 0) {
      std::cout << "Largest folders:\n";
      for (uint32_t f : largest_folders(*index, top)) {
        std::cout << "  " << human_bytes(index->totals(f).size_bytes) << "\t"
                  << bridge::to_valid_utf8(index->folder_path(f)) << "\n";
      }
    }
  }
  // Exit 0 for a complete or partial scan and 1 for any other status, whichever output form was
  // chosen.
  return (e.status == ScanStatus::kComplete || e.status == ScanStatus::kPartial) ? 0 : 1;
}

}  // namespace varnolt::commands
