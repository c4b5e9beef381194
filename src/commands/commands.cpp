/*
 * Wires up the running program: registers every command family into the table, names and opens the
 * data folder (database, settings, snapshots), and at shutdown cancels every running scan and the
 * duplicate search.
 */
#include "commands/commands.h"

#include <string>
#include <vector>

#include "commands/scan_snapshots.h"
#include "core/text.h"
#include "platform/platform.h"
#include "scanner/scan_job.h"
#include "store/about.h"
#include "store/database.h"
#include "store/settings.h"

namespace varnolt::commands {

void register_all(bridge::CommandTable& table, AppState& state) {
  register_store_commands(table, state);
  register_analysis_commands(table, state);
  register_cleanup_commands(table, state);
  register_duplicates_commands(table, state);
  register_scan_commands(table, state);
  register_explain_commands(table, state);
  register_search_commands(table, state);
}

std::optional<std::string> default_data_folder() {
  auto root = platform::user_data_root();
  if (!root) return std::nullopt;
  return join_path(*root, store::kAppIdentifier);
}

// The data folder is recorded and the snapshots opened even when the folder cannot be created or
// the database opened. Settings are loaded only after the database has been stored in its slot.
void open_data_folder(AppState& state, const std::string& data_dir) {
  state.data_folder = data_dir;
  if (platform::make_dirs(data_dir).ok()) {
    if (auto db = store::open_database(data_dir); db.ok()) {
      if (auto slot = state.database.lock(); slot.ok()) **slot = std::move(db).value();
      store::load_settings_at_startup(state.database, state.settings);
    }
  }
  open_snapshots(state, data_dir);
}

void shutdown(AppState& state) {
  // Each family that owns a job cancels it here, so the worker pool can join at once.
  std::vector<std::string> running;
  // Ids are copied out first so that the flag map's lock is released before each scan is
  // cancelled.
  if (auto flags = state.scans.cancel_flags.lock(); flags.ok()) {
    for (const auto& [id, flag] : **flags) running.push_back(id);
  }
  for (const auto& id : running) (void)scanner::cancel_scan(state.scans, id);
  duplicates::shutdown(state.duplicates);
}

}  // namespace varnolt::commands
