// The gate every path-carrying command runs first: the text rule, the resolution of path
// references against the scan registry and the scan history, and the absolute-path check.
// Lock use: the registry lock, then each scan's index read lock in turn (never two index
// locks), all released before the history table is read under the database lock.
#pragma once

#include <functional>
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

// How a request's path arguments pass the gate. The steps always run in this order, each
// over every argument of the request before the next starts:
//   1. the text rule of each argument (its own key),
//   2. before_resolution, once,
//   3. the resolution of each text (trimmed first when `trim`), the first failure answering,
//   4. after_resolution, once, on the resolved paths,
//   5. the absolute-path check (native style) of each resolved path.
struct GateOptions {
  // Off only where the request's validation already ran the text rule in its own place
  // (the duplicate search checks its exclusions between its list rules), or where the
  // request's paths have no text rule (a deletion refuses a bad path item by item).
  bool text_rule = true;
  // The request's own checks that stand between the text rule and the resolution.
  std::function<Status()> before_resolution = nullptr;
  // Resolve the text trimmed of white space, so a reference typed with spaces around it
  // still resolves (a scan root).
  bool trim = false;
  // The request's own checks on the resolved paths, before the absolute-path check.
  std::function<Status(const std::vector<std::string>& resolved)> after_resolution = nullptr;
  // Off where a folder is looked up in a scan index (that lookup answers not found) or a
  // subsystem runs its own check in its documented order (the cleanup item gate, the scan
  // root, the open actions).
  bool absolute = true;
};

// One path argument of a request: its key (for the text rule's message) and its text.
struct PathArgument {
  std::string_view key;
  std::string_view text;
};

// The whole gate for one argument. Returns the path to use (the resolved text, untrimmed
// unless `trim`).
Result<std::string> gate_path(AppState& state, std::string_view key, std::string_view scan_id, std::string_view text,
                              const GateOptions& options = {});

// The gate for every path argument of one request, in request order; the answers are in the
// same order. Each distinct text is resolved once (resolve_paths).
Result<std::vector<std::string>> gate_paths(AppState& state, std::string_view scan_id,
                                            const std::vector<PathArgument>& arguments,
                                            const GateOptions& options = {});

// gate_paths for a list of texts that share one key.
Result<std::vector<std::string>> gate_paths(AppState& state, std::string_view key, std::string_view scan_id,
                                            const std::vector<std::string>& texts, const GateOptions& options = {});

}  // namespace varnolt::commands
