// Snapshot policy: settings, retention and the start-up sweep. The database and settings
// locks are taken one after the other, never together, and never with the registry lock.
#include "commands/scan_snapshots.h"

#include <vector>

#include "core/text.h"
#include "scanner/snapshot.h"
#include "store/database.h"

namespace varnolt::commands {

namespace {

// Returns the cached settings, or the defaults when the lock fails or no settings are loaded.
store::AppSettings current_settings(AppState& state) {
  if (auto cached = state.settings.lock(); cached.ok() && (*cached)->has_value()) return ***cached;
  return store::AppSettings{};
}

}  // namespace

// Keeps the just-saved scan plus every scan in the history up to kScanHistoryLimit, within the
// size cap. Without a database or a readable history, nothing is pruned.
void prune_snapshots(AppState& state, bool sweep_partial, const std::string& newest) {
  if (state.scans.snapshot_folder.empty()) return;
  std::vector<std::string> keep;
  if (!newest.empty()) keep.push_back(newest);
  {
    auto db = state.database.lock();
    if (!db.ok() || !(*db)->has_value()) return;
    auto rows = store::select_scan_history(***db, store::kScanHistoryLimit);
    if (!rows.ok()) return;
    for (const auto& r : *rows) {
      if (r.scan_id != newest) keep.push_back(r.scan_id);
    }
  }
  // The cap is converted from MiB to bytes: 512 MiB becomes 536,870,912 bytes.
  const uint64_t cap = uint64_t{current_settings(state).snapshot_limit_mib} << 20;
  (void)scanner::SnapshotFolder(state.scans.snapshot_folder)
      .prune(keep, cap, {.sweep_partial = sweep_partial, .newest_just_saved = !newest.empty()});
}

// Builds a preparation that loads the named scans before a command runs. Fields that are missing
// or invalid are skipped, which leaves their errors to the command's own decoding; only a failed
// load stops the command.
bridge::Preparation reopen_scans_first(AppState& state, std::string record, std::vector<std::string> fields) {
  return [&state, record = std::move(record), fields = std::move(fields)](const bridge::Args& args) -> Status {
    std::optional<bridge::RecordReader> rec;
    if (!record.empty()) {
      auto opened = bridge::RecordReader::open(args, record);
      if (!opened.ok()) return {};
      rec.emplace(std::move(*opened));
    }
    for (const std::string& field : fields) {
      auto id = rec ? rec->identifier(field) : args.identifier(field);
      if (id.ok()) VARNOLT_TRY(scanner::ensure_scan_loaded(state.scans, *id));
    }
    return {};
  };
}

void open_snapshots(AppState& state, const std::string& data_dir) {
  state.scans.snapshot_folder = join_path(data_dir, "snapshots");
  // At start-up, partial snapshots are swept as well.
  prune_snapshots(state, true);
}

std::optional<std::string> save_scan_snapshot(AppState& state, const scanner::ScanEntry& entry,
                                              const scanner::ScanIndex& index) {
  // nullopt means there is no message to report, whether snapshots are disabled or saved; a
  // failure returns readable text instead.
  if (!current_settings(state).snapshots_enabled) return std::nullopt;
  const std::string prefix = "The snapshot of this scan could not be saved: ";
  if (state.scans.snapshot_folder.empty()) return prefix + "there is no data folder.";
  auto saved = scanner::SnapshotFolder(state.scans.snapshot_folder).save(entry, index);
  if (!saved.ok()) return prefix + display_text(saved.error());
  // The just-saved id is passed along so retention keeps it.
  prune_snapshots(state, false, entry.scan_id);
  return std::nullopt;
}

}  // namespace varnolt::commands
