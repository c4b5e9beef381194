// The snapshot policy of the scan family: whether a finished scan's snapshot is saved (the
// settings), retention beside the scan history (a pruned history row takes its snapshot
// along; the total-size cap drops the oldest first), and what the privacy report shows.
// The file format and the folder itself belong to scanner/snapshot.h. Also the preparation
// that reopens past scans off the inline executor.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/command.h"
#include "commands/app_state.h"

namespace varnolt::commands {

// Start-up, once the database and settings are loaded and before any command runs: sets
// the snapshot folder (`<data_dir>/snapshots`), applies retention and sweeps temporary
// files a crash left behind. Never fails (retention failures wait for the next scan).
void open_snapshots(AppState& state, const std::string& data_dir);

// The scan job's hook: saves the snapshot when the settings allow it, then applies
// retention. Answers the sentence for the scan's snapshotError when the save failed
// ("The snapshot of this scan could not be saved: <reason>").
std::optional<std::string> save_scan_snapshot(AppState& state, const scanner::ScanEntry& entry,
                                              const scanner::ScanIndex& index);

// Retention now: removes snapshots whose history row is gone, then the oldest while the
// total exceeds the settings' cap. `newest` (the scan just saved) is kept even when its row
// could not be written. Nothing happens without a database (no history to follow).
void prune_snapshots(AppState& state, bool sweep_partial = false, const std::string& newest = {});

// The preparation of an inline command that reads past scans: reopens from their snapshots
// (scanner::ensure_scan_loaded, on the worker pool) the scans whose ids are the fields
// `fields` of the record argument `record` (empty: of the top-level arguments). Arguments
// it cannot read are left to the handler, which refuses them in its own order; a snapshot
// that cannot be reopened is the command's answer.
bridge::Preparation reopen_scans_first(AppState& state, std::string record, std::vector<std::string> fields);

}  // namespace varnolt::commands
