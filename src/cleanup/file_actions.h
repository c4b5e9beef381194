// The actions on single items besides deletion: rename (keeping the in-memory scan in
// step), the properties dialog, a terminal, the clipboard's file list, and open / reveal /
// open containing folder. None of them runs a shell.
// The first four act on items of a completed scan through item_gate(); the last three on
// any existing path through their own path gate (absolute check, links, existence).
// Locks: item_gate takes the registry lock and then one index read lock; rename holds one
// index write lock across its disk operation so no reader sees the index out of step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cleanup/safety.h"
#include "core/error.h"
#include "scanner/scan_registry.h"

namespace varnolt::cleanup {

inline constexpr size_t kMaxClipboardItems = 100;

// An item that passed the item gate: its normalised path and the kind the scan recorded.
struct GatedItem {
  std::string path;
  bool is_folder = false;
};

// The item gate after the handler's identifier, text and reference steps. Failures:
//   not found "Unknown scan."; not permitted <target-rule sentence> (the item path as
//   written: no "." or ".." components, a trailing separator only on a folder);
//   not permitted "Cannot modify the scanned folder itself" (a registered scan root or a
//   folder above one); not permitted "Wait for the scan to finish."; internal index lock
//   text; not found "Item not found in this scan; rescan first."; the link examination;
//   changed since scan "Item changed type; rescan first.".
Result<GatedItem> item_gate(scanner::ScanState& scans, std::string_view scan_id, std::string_view path,
                            const RuleContext& ctx = native_rule_context());

// Every component of `path`, the item included, read without following links: a link
// fails as access denied "Refusing to follow link or reparse point: <component>"; a read
// failure gives the system's failure (not found, access denied, ...).
Status examine_links(const std::string& normalized_path);

// Renames a gated item to `new_name` (checked by check_new_name first, by the caller) and
// rebuilds the scan's index with the new names under the index write lock. Returns the new
// full path. Failures: not permitted "Cannot rename a root"; invalid "A sibling with that
// name already exists"; not found "Item not found"; changed since scan "The destination is
// already recorded in this scan; rescan before renaming."; the link examination; the
// system's failure of the rename (the index then stays as it was); not permitted with the
// own-data sentences of check_own_data (the data folder of `ctx`, anything in it or above it).
Result<std::string> rename_item(scanner::ScanState& scans, std::string_view scan_id, const GatedItem& item,
                                std::string_view new_name, const RuleContext& ctx = native_rule_context());

Status show_properties(const GatedItem& item);
// The item's folder (or the item's parent for a file) in a new terminal. Invalid
// "Item has no containing folder" for a root.
Status open_terminal_here(const GatedItem& item);

// "cut" or "copy" (exactly): true for cut. Invalid "Clipboard mode must be cut or copy".
Result<bool> parse_clipboard_mode(std::string_view mode);
// 1 to 100 entries, else invalid "Select between 1 and 100 items".
Status check_clipboard_count(size_t count);
Status clipboard_set_files(const std::vector<GatedItem>& items, bool cut);

// The path gate of the three open actions, then the action. The path acts as written
// (paths::item_path): "." and ".." are refused, never resolved, and a path ending with a
// separator must name a folder.
Status open_path(std::string_view path);
Status reveal_in_file_manager(std::string_view path);
// Reveals the path's parent (the path itself when it has none) selected in its folder.
Status open_containing_folder(std::string_view path);

}  // namespace varnolt::cleanup
