#include "commands/commands.h"

#include <string>
#include <vector>

#include "scanner/scan_job.h"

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


void shutdown(AppState& state) {
  // Each family that owns a job cancels it here, so the worker pool can join at once.
  std::vector<std::string> running;
  if (auto flags = state.scans.cancel_flags.lock(); flags.ok()) {
    for (const auto& [id, flag] : **flags) running.push_back(id);
  }
  for (const auto& id : running) (void)scanner::cancel_scan(state.scans, id);
  duplicates::shutdown(state.duplicates);
}

}  // namespace varnolt::commands
