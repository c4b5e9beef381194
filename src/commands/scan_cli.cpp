// `varnolt scan`: one scan through the same job the bridge runs, without a server, then a
// summary on stdout (or JSON). With --save the scan is recorded in the history with its
// snapshot as the page records its scans; with --export it is written as an export file
// (standard output for "-": the summary then goes to stderr). With --from FILE the scan is
// read from an export file instead of the disk and printed the same way. A relative PATH is taken from
// the current folder and normalised lexically before the usual root checks.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bridge/json_writer.h"
#include "commands/cli_options.h"
#include "commands/commands.h"
#include "commands/scan_commands.h"
#include "core/units.h"
#include "exchange/scan_export.h"
#include "exchange/scan_import.h"
#include "scanner/scan_job.h"
#include "scanner/snapshot.h"
#include "store/about.h"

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
  for (uint32_t i = 1; i < ix.folder_count(); ++i) all.push_back(i);
  const size_t k = std::min<size_t>(n, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all.end(), [&](uint32_t a, uint32_t b) {
    if (ix.totals(a).size_bytes != ix.totals(b).size_bytes) return ix.totals(a).size_bytes > ix.totals(b).size_bytes;
    return a < b;  // index order is path order
  });
  all.resize(k);
  return all;
}

// The data folder with a database that opens, for --save; nullopt after the reason on stderr.
bool open_history(AppState& state) {
  auto folder = default_data_folder();
  if (!folder) {
    std::cerr << "varnolt scan: there is no data folder to keep the scan history in, so the scan cannot be saved.\n";
    return false;
  }
  open_data_folder(state, *folder);
  auto db = state.database.lock();
  if (!db.ok() || !(*db)->has_value()) {
    std::cerr << "varnolt scan: the scan history in " << bridge::to_valid_utf8(*folder)
              << " could not be opened, so the scan cannot be saved.\n";
    return false;
  }
  return true;
}

void print_json(std::ostream& out, const ScanEntry& e, const ScanIndex* index, uint64_t top) {
  // The scan_get record without its tree, plus the largest folders.
  bridge::JsonWriter w;
  write_scan_record(w, e, index, nullptr, false);
  std::string record = w.take();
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
  out << record << ",\"top\":" << t.take() << "}\n";
}

void print_text(std::ostream& out, const ScanEntry& e, const ScanIndex* index, uint64_t top, bool saved) {
  FolderTotals root;
  if (index && index->folder_count() > 0) root = index->totals(0);
  if (e.imported_from) {
    out << "Read " << bridge::to_valid_utf8(e.root_path) << " from " << bridge::to_valid_utf8(*e.imported_from) << "\n";
  } else {
    out << "Scanned " << bridge::to_valid_utf8(e.root_path) << "\n";
  }
  if (saved) out << "  scan id: " << e.scan_id << "\n";
  out << "  status:  " << scan_status_text(e.status) << (e.truncated ? " (truncated)" : "") << "\n"
      << "  size:    " << root.size_bytes << " bytes (" << human_bytes(root.size_bytes) << ")\n";
  if (auto d = root.disk_size(); d && index) out << "  on disk: " << *d << " bytes (" << human_bytes(*d) << ")\n";
  out << "  files:   " << root.file_count << "\n"
      << "  folders: " << root.folder_count << "\n"
      << "  errors:  " << e.errors.size() << "\n"
      << "  time:    " << e.duration_ms.value_or(0) << " ms\n";
  if (index && top > 0) {
    out << "Largest folders:\n";
    for (uint32_t f : largest_folders(*index, top)) {
      out << "  " << human_bytes(index->totals(f).size_bytes) << "\t" << bridge::to_valid_utf8(index->folder_path(f))
          << "\n";
    }
  }
}

// --from: the export file read into a scan entry and printed as a scan is; --export writes
// it again (a conversion between compressions, or a check that Varnolt reads it).
int run_import_cli(const std::string& from, std::optional<exchange::ExportFile> export_to, bool json, uint64_t top) {
  std::ostream& out = export_to && export_to->is_standard_output() ? std::cerr : std::cout;
  auto imported = exchange::read_export_file(from, exchange::ImportLimits::for_this_process());
  if (!imported.ok()) {
    std::cerr << "varnolt scan: " << bridge::to_valid_utf8(imported.error().message) << "\n";
    return 1;
  }
  const int64_t now = now_ms();
  const ScanEntry e = exchange::imported_entry(std::move(*imported), new_distinct_scan_id(now), from, now);
  auto ix = e.index->read();
  if (!ix.ok()) {
    std::cerr << "varnolt scan: " << display_text(ix.error()) << "\n";
    return 1;
  }
  int status = 0;
  if (export_to) {
    const exchange::ExportHeader header{std::string(store::kAppVersion), e.started_at_ms / 1000};
    if (Status st = export_to->write(**ix, header); !st.ok()) {
      std::cerr << "varnolt scan: " << st.error().message << "\n";
      status = 1;
    }
  }
  if (json) {
    print_json(out, e, &**ix, top);
  } else {
    print_text(out, e, &**ix, top, false);
  }
  return status;
}

}  // namespace

int run_scan_cli(int argc, char** argv) {
  std::string path;
  std::string export_file;
  std::string from_file;
  bool json = false;
  bool save = false;
  uint64_t top = 10;
  uint64_t max_entries = 0;
  CLI::App cli("Scans one folder and prints its totals and largest folders.", "varnolt scan");
  add_path_argument(cli, path, "The folder to scan (a relative path starts at the current folder)")->required(false);
  cli.add_option("--from", from_file,
                 "Read the scan from a JSON export file (plain or .zst, as disk-usage tools write them) instead "
                 "of scanning a folder")
      ->type_name("FILE");
  cli.add_flag("--json", json, "Print the scan record (without its tree) and the largest folders as JSON");
  add_whole_number(cli, "--top", top, "How many of the largest folders to list (default 10)");
  add_whole_number(cli, "--max-entries", max_entries,
                   "Stop after this many entries (default 0: every entry, as far as memory allows)");
  cli.add_flag("--save", save,
               "Record the scan in the scan history with its snapshot, as a scan from the page is, and "
               "print its scan id");
  cli.add_option("--export", export_file,
                 "Write the scan as a JSON export file that other disk-usage tools read (- for standard "
                 "output, a name ending in .zst is compressed)")
      ->type_name("FILE");
  if (auto exit = parse_command_line(cli, argc - 1, argv + 1)) return *exit;
  if (json && export_file == "-") {
    std::cerr << "varnolt scan: --json and --export - both write to standard output; choose one.\n";
    return kUsageExit;
  }
  if (cli.count("--export") && export_file.empty()) {
    std::cerr << "varnolt scan: --export needs a file name (or - for standard output).\n";
    return kUsageExit;
  }
  if (cli.count("--from") && from_file.empty()) {
    std::cerr << "varnolt scan: --from needs a file name.\n";
    return kUsageExit;
  }
  if (from_file.empty() == path.empty()) {
    std::cerr << (path.empty() ? "varnolt scan: PATH is required: name a folder to scan, or an export file to read "
                                 "with --from FILE.\n"
                               : "varnolt scan: name a folder to scan or an export file to read (--from FILE), not "
                                 "both.\n");
    return kUsageExit;
  }
  if (!from_file.empty() && (save || max_entries != 0)) {
    std::cerr << "varnolt scan: --from reads a finished scan; --save and --max-entries apply to scanning a folder.\n";
    return kUsageExit;
  }
  if (from_file.empty()) {
    if (auto exit = prepare_root_argument(path, "scan")) return *exit;
  }

  // The export's destination is opened before the scan, so a bad name fails at once.
  std::optional<exchange::ExportFile> export_to;
  if (!export_file.empty()) {
    auto opened = exchange::ExportFile::open(export_file);
    if (!opened.ok()) {
      std::cerr << "varnolt scan: " << opened.error().message << "\n";
      return opened.error().kind == ErrorKind::kInvalidArgument ? kUsageExit : 1;
    }
    export_to.emplace(std::move(*opened));
  }
  if (!from_file.empty()) return run_import_cli(from_file, std::move(export_to), json, top);
  std::ostream& out = export_to && export_to->is_standard_output() ? std::cerr : std::cout;

  AppState state;
  if (save && !open_history(state)) return 1;
  ScanRequest req;
  req.started_at_ms = now_ms();
  req.scan_id = new_scan_id(req.started_at_ms);
  req.root_path = scan_root_as_named(path);
  req.walk.entry_limit = max_entries;
  req.count_pruned_nodes = json || save;  // the JSON record and the history show prunedNodes
  if (save) req.estimate = history_estimate(state, req.root_path);
  auto counters = register_running_scan(state.scans, req.scan_id);
  if (!counters.ok()) {
    std::cerr << "varnolt scan: " << display_text(counters.error()) << "\n";
    return 1;
  }
  run_scan_job(state.scans, req, *counters, save ? recording_hooks(state) : JobHooks{});

  auto reg = state.scans.registry.lock();
  if (!reg.ok()) {
    std::cerr << "varnolt scan: " << display_text(reg.error()) << "\n";
    return 1;
  }
  const ScanEntry& e = (*reg)->at(req.scan_id);
  std::optional<SharedGuarded<ScanIndex>::ReadLock> ix;
  if (e.index) {
    auto l = e.index->read();
    if (l.ok()) ix.emplace(std::move(*l));
  }
  const ScanIndex* index = ix ? &**ix : nullptr;
  const bool scanned = e.status == ScanStatus::kComplete || e.status == ScanStatus::kPartial;

  int status = scanned ? 0 : 1;
  if (export_to && scanned && index) {
    const exchange::ExportHeader header{std::string(store::kAppVersion), e.started_at_ms / 1000};
    if (Status st = export_to->write(*index, header); !st.ok()) {
      std::cerr << "varnolt scan: " << st.error().message << "\n";
      status = 1;
    }
  }
  if (save && scanned) {
    if (e.snapshot_error) {
      std::cerr << "varnolt scan: " << *e.snapshot_error << "\n";
    } else if (!SnapshotFolder(state.scans.snapshot_folder).exists(e.scan_id)) {
      std::cerr << "varnolt scan: the scan was recorded in the history without a snapshot (snapshots are turned "
                   "off in the settings), so it cannot be reopened or compared.\n";
    }
  }
  if (json) {
    print_json(out, e, index, top);
  } else {
    print_text(out, e, index, top, save);
  }
  return status;
}

}  // namespace varnolt::commands
