// The gate every path-carrying command runs first: the text rule, the resolution of path
// references against the scan registry and the scan history, and the absolute-path check.
// Lock use: the registry lock, then each scan's index read lock in turn (never two index
// locks), all released before the history table is read under the database lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.h"
#include "core/error.h"

namespace varnolt::commands {

// A text that is not a path reference comes back unchanged. A reference resolves to the
// first match among: the scan `scan_id` (root, not-removed folders, then files, index
// order), every other registered scan the same way, then the root paths of the 50 newest
// history rows. No match: not found "That item is no longer in the scan. Rescan the drive
// to refresh the results." A history read failure counts as no match.
Result<std::string> resolve_path(AppState& state, std::string_view scan_id, std::string_view text);

// resolve_path over the texts of one request, in order, each distinct text resolved once:
// a request may repeat one reference thousands of times, and each resolution can walk a
// whole scan index. The first failure answers, as it would one by one.
Result<std::vector<std::string>> resolve_paths(AppState& state, std::string_view scan_id,
                                               const std::vector<std::string>& texts);

// Which steps of the gate run after the text rule and the resolution.
struct GateOptions {
  // The absolute-path check (native style) on the resolved text. Off only where the
  // subsystem runs its own check in its documented order (the cleanup item gate).
  bool absolute = true;
};

// The whole gate, in this order: text rule for `key`, resolve, then (options) the
// absolute-path check. Returns the path to use (the resolved text, untrimmed).
Result<std::string> gate_path(AppState& state, std::string_view key, std::string_view scan_id, std::string_view text,
                              GateOptions options = {});

}  // namespace varnolt::commands
