// `varnolt diff`: two saved scans reopened from their snapshots (or export files read in) and
// compared with the same comparison the page's compare_scans runs, plus the largest new and
// removed items. Adapter only: decode, reopen or import, call analysis, print.
#include "commands/diff_cli.h"

#include <iostream>
#include <string>

#include "analysis/reports.h"
#include "analysis/scan_diff.h"
#include "bridge/json_writer.h"
#include "commands/app_state.h"
#include "commands/cli_options.h"
#include "commands/commands.h"
#include "commands/comparison_json.h"
#include "core/identifier.h"
#include "core/text.h"
#include "core/units.h"
#include "exchange/scan_import.h"
#include "platform/platform.h"
#include "scanner/scan_job.h"

namespace varnolt::commands {

namespace {

// Negates delta + 1 and adds 1 back, so the smallest int64 does not overflow when negated. For
// example, delta -5 gives 4 + 1 = 5 and prints as "-" before the size text of 5 bytes.
std::string signed_size(int64_t delta) {
  if (delta < 0) return "-" + size_text(static_cast<uint64_t>(-(delta + 1)) + 1);
  return "+" + size_text(static_cast<uint64_t>(delta));
}

void write_totals(bridge::JsonWriter& w, std::string_view key, const scanner::FolderTotals& t) {
  w.key(key)
      .begin_object()
      .u64("totalBytes", t.size_bytes)
      .u64("fileCount", t.file_count)
      .u64("folderCount", t.folder_count)
      .end_object();
}

void write_items(bridge::JsonWriter& w, std::string_view key, const std::vector<analysis::ChangedItem>& items) {
  w.key(key).begin_array();
  for (const auto& it : items) {
    w.begin_object()
        .str("path", it.path)
        .str("kind", it.is_folder ? "folder" : "file")
        .u64("sizeBytes", it.size_bytes)
        .end_object();
  }
  w.end_array();
}

void print_folders(const char* title, const std::vector<analysis::FolderDelta>& folders) {
  // An empty list prints " none" on the title's own line instead of leaving an empty block.
  std::cout << title << (folders.empty() ? " none\n" : "\n");
  for (const auto& d : folders) {
    std::cout << "  " << signed_size(d.delta_bytes) << "\t" << size_text(d.baseline_bytes) << " -> "
              << size_text(d.current_bytes) << "\t" << bridge::to_valid_utf8(d.path) << "\n";
  }
}

void print_items(const char* title, const std::vector<analysis::ChangedItem>& items) {
  std::cout << title << (items.empty() ? " none\n" : "\n");
  for (const auto& it : items) {
    // Folders are marked with a trailing slash, and paths are made valid UTF-8 before printing.
    std::cout << "  " << size_text(it.size_bytes) << "\t" << bridge::to_valid_utf8(it.path) << (it.is_folder ? "/" : "")
              << "\n";
  }
}

// Root sizes and counts come from the changes, and the deltas come from the comparison. A
// non-negative count delta gets an explicit "+", while a negative one prints its own "-".
void print_text(const analysis::ScanComparison& c, const analysis::ScanChanges& ch) {
  std::cout << "Baseline " << c.baseline_scan_id << "  " << bridge::to_valid_utf8(c.baseline_root) << "\n"
            << "Current  " << c.current_scan_id << "  " << bridge::to_valid_utf8(c.current_root) << "\n"
            << "  size:    " << size_text(ch.baseline_root.size_bytes) << " -> "
            << size_text(ch.current_root.size_bytes) << " (" << signed_size(c.bytes_delta) << ", " << c.bytes_delta
            << " bytes)\n"
            << "  files:   " << ch.baseline_root.file_count << " -> " << ch.current_root.file_count << " ("
            << (c.files_delta >= 0 ? "+" : "") << c.files_delta << ")\n"
            << "  folders: " << ch.baseline_root.folder_count << " -> " << ch.current_root.folder_count << " ("
            << (c.folders_delta >= 0 ? "+" : "") << c.folders_delta << ")\n";
  print_folders("Folders that grew most (over 1 MiB):", c.growing_folders);
  print_folders("Folders that shrank most (over 1 MiB):", c.reclaimed_folders);
  print_items("Largest new items:", ch.new_items);
  print_items("Largest removed items:", ch.removed_items);
}

}  // namespace

// Returns the process exit status: 0 after printing, 2 for a usage error, and 1 when the data
// folder, a scan or an export file cannot be read or compared.
int run_diff_cli(int argc, char** argv) {
  std::string baseline, current;
  bool json = false;
  uint64_t top = 10;
  CLI::App cli("Compares two scans saved in the scan history (see `varnolt scan --save`).", "varnolt diff");
  cli.add_option("A", baseline, "The baseline scan id, or an export file")->required();
  cli.add_option("B", current, "The current scan id, or an export file")->required();
  cli.add_flag("--json", json, "Print the comparison record, the root totals and the new and removed items as JSON");
  add_whole_number(cli, "--top", top, "How many folders and items to list in each part (default 10, at most 1000)",
                   1000);
  // argv is shifted by one so that the subcommand word stands where CLI11 expects the program's
  // name.
  if (auto exit = parse_command_line(cli, argc - 1, argv + 1)) return *exit;
  // An argument naming an existing file is an export file; anything else a scan id.
  auto is_file = [](const std::string& arg) { return !arg.empty() && platform::path_exists(arg); };
  for (const std::string* id : {&baseline, &current}) {
    // Checked before anything is opened, so a mistyped argument ends with the usage exit status
    // without touching the data folder.
    if (!is_file(*id) && !is_valid_identifier(*id)) {
      std::cerr << "varnolt diff: " << bridge::to_valid_utf8(*id)
                << " is neither an export file nor a scan id (scan ids are letters, digits, - and _, as `varnolt "
                   "scan --save` prints them).\n";
      return kUsageExit;
    }
  }

  AppState state;
  auto fail = [](const Error& e) {
    // A not-found error prints its message as it is, followed by a hint that only scans saved with
    // their snapshot can be compared. Other errors go through display_text.
    std::cerr << "varnolt diff: " << (e.kind == ErrorKind::kNotFound ? e.message : display_text(e));
    if (e.kind == ErrorKind::kNotFound) std::cerr << " Only scans saved with their snapshot can be compared.";
    std::cerr << "\n";
    return 1;
  };
  // The data folder is opened only when at least one argument is a scan id, because two export
  // files need no saved state.
  if (!is_file(baseline) || !is_file(current)) {
    // A missing data folder holds no saved scans; it is not created just to say so.
    auto folder = default_data_folder();
    if (!folder || !platform::path_exists(*folder)) {
      std::cerr << "varnolt diff: there is no data folder, so there are no saved scans to compare.\n";
      return 1;
    }
    open_data_folder(state, *folder);
  }
  for (std::string* arg : {&baseline, &current}) {
    if (!is_file(*arg)) {
      // A scan id is reopened into state.scans from its snapshot.
      if (Status st = scanner::ensure_scan_loaded(state.scans, *arg); !st.ok()) return fail(st.error());
      continue;
    }
    auto imported = exchange::read_export_file(*arg, exchange::ImportLimits::for_this_process());
    if (!imported.ok()) {
      std::cerr << "varnolt diff: " << bridge::to_valid_utf8(imported.error().message) << "\n";
      return 1;
    }
    // Each imported file is held under a fresh distinct id built from the current time. This lets
    // both arguments name files and still compare as two separate scans.
    const int64_t now = now_ms();
    scanner::ScanEntry e =
        exchange::imported_entry(std::move(*imported), scanner::new_distinct_scan_id(now), *arg, now);
    *arg = e.scan_id;  // from here on the argument is the id of the scan read in
    if (Status st = scanner::hold_loaded_scan(state.scans, std::move(e)); !st.ok()) return fail(st.error());
  }
  // Both calls use the same top limit, 10 by default and at most 1000, for the folder lists and
  // the item lists.
  auto comparison = analysis::compare_scans(state.scans, baseline, current, top);
  if (!comparison.ok()) return fail(comparison.error());
  auto changes = analysis::largest_changes(state.scans, baseline, current, top);
  if (!changes.ok()) return fail(changes.error());

  // The JSON form writes the comparison fields first, then both root totals and both item lists,
  // as one object on one line.
  if (json) {
    bridge::JsonWriter w;
    w.begin_object();
    write_comparison_fields(w, *comparison);
    write_totals(w, "baselineTotals", changes->baseline_root);
    write_totals(w, "currentTotals", changes->current_root);
    write_items(w, "newItems", changes->new_items);
    write_items(w, "removedItems", changes->removed_items);
    w.end_object();
    std::cout << w.take() << "\n";
  } else {
    print_text(*comparison, *changes);
  }
  return 0;
}

}  // namespace varnolt::commands
