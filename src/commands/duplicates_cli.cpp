// `varnolt duplicates`: one scan through the same job the bridge runs, then the duplicate
// search over its index, printed. No server, no database, no events. A relative PATH is
// taken from the current folder and normalised lexically before the usual root checks.
#include "commands/duplicates_cli.h"

#include <iostream>
#include <string>

#include "bridge/json_writer.h"
#include "commands/cli_options.h"
#include "commands/duplicates_json.h"
#include "core/path_args.h"
#include "core/text.h"
#include "core/units.h"
#include "duplicates/duplicates.h"
#include "platform/platform.h"
#include "scanner/scan_job.h"

namespace varnolt::commands {
namespace {

// Prints each group and its copies, marking the suggested original with "  * " and indenting the
// other copies four spaces. Skipped entries go to stderr and one summary line goes to stdout. Both
// timings come in as arguments, so this function never reads the clock.
void print_text(const duplicates::DuplicateReport& r, uint64_t scan_ms, uint64_t search_ms) {
  for (const auto& g : r.groups) {
    std::cout << g.copies.size() << " copies of " << g.size_bytes << " bytes (reclaimable " << g.reclaimable_bytes
              << " bytes) sha256 " << g.hash << "\n";
    for (const auto& c : g.copies) {
      std::cout << (c.is_suggested_original ? "  * " : "    ") << bridge::to_valid_utf8(c.path) << "\n";
    }
  }
  for (const auto& e : r.errors) {
    std::cerr << "skipped " << bridge::to_valid_utf8(e.path) << " [" << duplicates::entry_kind_text(e.kind)
              << "]: " << e.message << "\n";
  }
  std::cout << "Found " << r.total_groups << " groups, " << r.total_copies << " copies, "
            << r.total_reclaimable_bytes << " reclaimable bytes; " << r.candidate_groups << " size groups, "
            << r.files_hashed << " files and " << r.hashed_bytes << " bytes hashed, " << r.errors.size()
            << " errors, " << r.skipped_large_files << " files over 5 GiB skipped; status "
            << duplicates::report_status_text(r.status) << "; scan " << scan_ms << " ms, search " << search_ms
            << " ms\n";
}

}  // namespace

int run_duplicates_cli(int argc, char** argv) {
  std::string path;
  bool json = false;
  duplicates::DuplicateOptions options;
  CLI::App cli("Scans one folder, then finds files with the same content in it.", "varnolt duplicates");
  add_path_argument(cli, path, "The folder to search (a relative path starts at the current folder)");
  add_whole_number(cli, "--min-bytes", options.min_bytes, "Skip files smaller than this many bytes");
  cli.add_flag("--json", json, "Print the duplicate report record as JSON");
  if (auto exit = parse_command_line(cli, argc - 1, argv + 1)) return *exit;
  // The callback accepts every text: this command takes no exclusion paths (only --min-bytes), so
  // there is nothing for the text rule to refuse. The returned filters are what the search at 130
  // uses.
  auto filters = duplicates::validate_options(options, [](std::string_view) { return Status{}; });
  if (!filters.ok()) {
    std::cerr << "varnolt duplicates: " << display_text(filters.error()) << "\n";
    // Exit 2 is bad usage. A root that fails check_scan_root below exits 1 instead.
    return 2;
  }
  if (!paths::is_absolute(path)) {
    auto cwd = platform::current_dir();
    if (!cwd) {
      std::cerr << "varnolt duplicates: the current folder cannot be read.\n";
      return 2;
    }
    // A relative PATH is joined to the current folder, and the normalisation after it collapses
    // "." and ".." segments lexically. For example, "../x" run from /home/u becomes /home/u/../x
    // and then /home/x before the root check.
    path = join_path(*cwd, path);
  }
  path = paths::normalize(path);
  if (Status st = scanner::check_scan_root(path); !st.ok()) {
    std::cerr << "varnolt duplicates: " << display_text(st.error()) << "\n";
    return 1;
  }

  // 1. The scan, exactly as the bridge's scan job runs it.
  scanner::ScanState scans;
  scanner::ScanRequest req;
  req.started_at_ms = now_ms();
  req.scan_id = scanner::new_scan_id(req.started_at_ms);
  req.root_path = path;
  // Registration must come before run_scan_job, because it creates the registry entry and the
  // counters the job is handed.
  auto counters = scanner::register_running_scan(scans, req.scan_id);
  if (!counters.ok()) {
    std::cerr << "varnolt duplicates: " << display_text(counters.error()) << "\n";
    return 1;
  }
  // The job's outcome is not returned; it is read back from the registry entry under req.scan_id
  // below.
  scanner::run_scan_job(scans, req, *counters, {});
  // This instant ends the scan timing and starts the search timing, and it also seeds the report
  // id.
  const int64_t scanned_at = now_ms();

  scanner::SharedIndex index;
  {
    // The registry lock lives only in this block. The index is copied out as a shared pointer, so
    // the search below runs without holding the registry.
    auto reg = scans.registry.lock();
    if (!reg.ok()) {
      std::cerr << "varnolt duplicates: " << display_text(reg.error()) << "\n";
      return 1;
    }
    auto it = (*reg)->find(req.scan_id);
    if (it == (*reg)->end() || !it->second.index) {
      std::cerr << "varnolt duplicates: the scan of " << bridge::to_valid_utf8(path) << " failed.\n";
      return 1;
    }
    // Scan errors are reported but do not stop the search over whatever the index holds.
    for (const auto& e : it->second.errors) {
      std::cerr << "scan: " << bridge::to_valid_utf8(e.path) << ": " << e.message << "\n";
    }
    index = it->second.index;
  }

  // 2. The search on this thread.
  duplicates::DuplicateReport report;
  // For example, a scanned_at of 12345 gives the id "dup-12345-1".
  report.report_id = "dup-" + std::to_string(scanned_at) + "-1";
  report.scan_id = req.scan_id;
  report.started_at_ms = scanned_at;
  // This read lock on the index stays held until the function returns, covering both the search
  // and the printing.
  auto lock = index->read();
  if (!lock.ok()) {
    std::cerr << "varnolt duplicates: " << display_text(lock.error()) << "\n";
    return 1;
  }
  // The empty progress sink means no events are sent. run_search reports whether it was cancelled,
  // and final_status combines that flag with the report's contents.
  bool cancelled = duplicates::run_search(**lock, *filters, {}, report);
  report.status = duplicates::final_status(report, cancelled);
  report.finished_at_ms = now_ms();

  if (json) {
    std::cout << encode_duplicate_report(report) << "\n";
  } else {
    // Scan time is scanned_at minus started_at_ms; search time is finished_at_ms minus scanned_at.
    print_text(report, static_cast<uint64_t>(scanned_at - req.started_at_ms),
               static_cast<uint64_t>(*report.finished_at_ms - scanned_at));
  }
  return 0;
}

}  // namespace varnolt::commands
