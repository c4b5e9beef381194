// Registers every command family into the bridge's table. Each family lives in its own
// file (store_commands.cpp, scan_commands.cpp, ...) and only adapts: decode arguments,
// gate paths, call one subsystem, encode.
#pragma once

#include <optional>
#include <string>

#include "bridge/command.h"
#include "commands/app_state.h"

namespace varnolt::commands {

void register_all(bridge::CommandTable& table, AppState& state);
// Cancels running jobs before the process ends (SIGINT/SIGTERM, window closed).
void shutdown(AppState& state);

// The user's data folder: the roaming data folder joined with the app identifier
// (%APPDATA%\\com.quorvale.app, $XDG_DATA_HOME/com.quorvale.app); nullopt when none can be named.
std::optional<std::string> default_data_folder();
// Opens what a run keeps in `data_dir`: the database (created with the folder when missing;
// left empty when it cannot be opened, so the database-backed commands answer their
// "unavailable" texts) with its settings, and the snapshot folder with its retention.
void open_data_folder(AppState& state, const std::string& data_dir);

// One per family; defined in <family>_commands.cpp.
void register_store_commands(bridge::CommandTable& table, AppState& state);
void register_analysis_commands(bridge::CommandTable& table, AppState& state);
void register_cleanup_commands(bridge::CommandTable& table, AppState& state);
void register_duplicates_commands(bridge::CommandTable& table, AppState& state);
void register_scan_commands(bridge::CommandTable& table, AppState& state);
void register_explain_commands(bridge::CommandTable& table, AppState& state);
void register_search_commands(bridge::CommandTable& table, AppState& state);

}  // namespace varnolt::commands
