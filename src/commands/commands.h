// Registers every command family into the bridge's table. Each family lives in its own
// file (store_commands.cpp, scan_commands.cpp, ...) and only adapts: decode arguments,
// gate paths, call one subsystem, encode.
#pragma once

#include "bridge/command.h"
#include "commands/app_state.h"

namespace varnolt::commands {

void register_all(bridge::CommandTable& table, AppState& state);
// Cancels running jobs before the process ends (SIGINT/SIGTERM, window closed).
void shutdown(AppState& state);

// One per family; defined in <family>_commands.cpp.
void register_store_commands(bridge::CommandTable& table, AppState& state);
void register_analysis_commands(bridge::CommandTable& table, AppState& state);
void register_cleanup_commands(bridge::CommandTable& table, AppState& state);
void register_duplicates_commands(bridge::CommandTable& table, AppState& state);
void register_scan_commands(bridge::CommandTable& table, AppState& state);
void register_explain_commands(bridge::CommandTable& table, AppState& state);
void register_search_commands(bridge::CommandTable& table, AppState& state);

}  // namespace varnolt::commands
