#include "commands/commands.h"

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
  // Each family that owns a job cancels it here.
  duplicates::shutdown(state.duplicates);
  (void)state;
}

}  // namespace varnolt::commands
