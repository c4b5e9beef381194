// Shared pieces of the scan family: the scan record of scan_get (also printed by the
// command-line scan) and the command-line entry point.
#pragma once

#include <optional>
#include <string>

#include "bridge/json_writer.h"
#include "commands/app_state.h"
#include "scanner/progress_estimate.h"
#include "scanner/scan_registry.h"

namespace varnolt::commands {

// The scan_get record. Totals come from the index's root as they are now (zero without an
// index). With `with_tree`, "tree" is the materialised tree, or the one-node placeholder
// when there is no index (or no tree).
void write_scan_record(bridge::JsonWriter& w, const scanner::ScanEntry& entry, const scanner::ScanIndex* index,
                       const scanner::MaterializedTree* tree, bool with_tree);

// What a new scan of `root` is expected to count: the newest complete, untruncated scan of
// exactly that root in the history (its folders and files, and bytes). None without a
// database or such a row; the scan job then tries the volume.
std::optional<scanner::ScanEstimate> history_estimate(AppState& state, const std::string& root);

// `varnolt scan PATH [--json] [--top N] [--max-entries N]`: argv[0] is the program, argv[1]
// "scan". Runs one scan with the scan job (no server, no database) and prints a summary,
// or with --json the scan_get record without its tree plus "top", the N largest folders.
// Returns the process exit status (0 complete or partial, 1 failed scan, 2 bad usage).
int run_scan_cli(int argc, char** argv);

}  // namespace varnolt::commands
