// Commands of the cleanup family: the two deletions, the audit log, rename, clipboard,
// terminal, properties, and open / reveal / open containing folder. Adapters only: decode
// the arguments, resolve path references, call one cleanup function, encode the answer.
// Locks are the cleanup subsystem's business (see cleanup/deletion.h, file_actions.h).
#include <optional>
#include <string>
#include <vector>

#include "bridge/json_writer.h"
#include "cleanup/deletion.h"
#include "cleanup/file_actions.h"
#include "commands/commands.h"
#include "commands/path_gate.h"
#include "core/path_args.h"

namespace varnolt::commands {

namespace {

using bridge::Args;
using bridge::JsonWriter;
using bridge::Mode;
using bridge::RecordReader;

std::string encode_deletion(const cleanup::DeleteResult& r) {
  JsonWriter w;
  w.begin_object().key("deleted").begin_array();
  for (const auto& d : r.deleted) {
    w.begin_object()
        .str("path", d.path)
        .str("name", d.name)
        .str("kind", d.is_folder ? "folder" : "file")
        .u64("sizeBytes", d.size_bytes)
        .end_object();
  }
  w.end_array().key("failed").begin_array();
  for (const auto& f : r.failed) w.begin_object().str("path", f.path).str("reason", f.reason).end_object();
  w.end_array().end_object();
  return w.take();
}

std::string encode_history(const std::vector<store::DeletionHistoryRow>& rows) {
  JsonWriter w;
  w.begin_array();
  for (const auto& r : rows) {
    w.begin_object()
        .i64("id", r.id)
        .i64("timestamp", r.timestamp_ms)
        .str("operationType", r.operation_type)
        .str("path", r.path)
        .u64("sizeBytes", r.size_bytes)
        .str("result", r.result)
        .opt_str("errorMessage", r.error_message)
        .end_object();
  }
  w.end_array();
  return w.take();
}

// The safety rules with this program's own data folder among the protected targets.
cleanup::RuleContext rules_of(const AppState& state) {
  cleanup::RuleContext ctx = cleanup::native_rule_context();
  ctx.data_folder = state.data_folder;
  return ctx;
}

// Both deletions: decode the request, (permanent) the typed confirmation, resolve every
// path in request order (the first failure answers the request), then delete.
Result<std::string> run_deletion(AppState& state, const Args& args, cleanup::DeleteMode mode) {
  VARNOLT_ASSIGN(RecordReader request, RecordReader::open(args, "request"));
  VARNOLT_ASSIGN(std::string scan_id, request.string("scanId"));
  VARNOLT_ASSIGN(std::vector<std::string> texts, request.string_list("paths"));
  if (mode == cleanup::DeleteMode::kPermanent) {
    VARNOLT_ASSIGN(std::string confirmation, request.string("confirmationText"));
    VARNOLT_TRY(cleanup::check_confirmation(confirmation));
  }
  // Resolution only: each item then passes the target rules (absolute check included) on
  // its own, so one bad path fails that item and not the request.
  VARNOLT_ASSIGN(std::vector<std::string> resolved,
                 gate_paths(state, "path", scan_id, texts, {.text_rule = false, .absolute = false}));
  VARNOLT_ASSIGN(cleanup::DeleteResult result, cleanup::delete_items(state.scans, state.database, scan_id,
                                                                     std::move(resolved), mode, rules_of(state)));
  return encode_deletion(result);
}

// The handler's half of the item gate: identifier, text rule, reference resolution; the
// cleanup half checks the rules, the index and the disk.
Result<cleanup::GatedItem> gate_item(AppState& state, const std::string& scan_id, const std::string& text) {
  VARNOLT_ASSIGN(std::string path, gate_path(state, "path", scan_id, text, {.absolute = false}));
  return cleanup::item_gate(state.scans, scan_id, path, rules_of(state));
}

// The handler's half of the path gate of the open actions (no scan id).
Result<std::string> resolve_open_path(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(std::string text, args.string("path"));
  return gate_path(state, "path", "", text, {.absolute = false});
}

const std::string kNull = "null";

}  // namespace

void register_cleanup_commands(bridge::CommandTable& table, AppState& state) {
  AppState* s = &state;

  table.add("delete_items", Mode::kBackground,
            [s](const Args& args) { return run_deletion(*s, args, cleanup::DeleteMode::kTrash); });
  table.add("delete_items_permanent", Mode::kBackground,
            [s](const Args& args) { return run_deletion(*s, args, cleanup::DeleteMode::kPermanent); });

  table.add("deletion_history_list", Mode::kInline, [s](const Args& args) -> Result<std::string> {
    VARNOLT_ASSIGN(std::optional<std::string> result, args.optional_string("result"));
    VARNOLT_ASSIGN(std::optional<uint64_t> limit, args.optional_u64("limit"));
    VARNOLT_ASSIGN(auto rows, cleanup::deletion_history_list(s->database, result, limit));
    return encode_history(rows);
  });
  table.add("deletion_history_clear", Mode::kBackground, [s](const Args&) -> Result<std::string> {
    VARNOLT_TRY(cleanup::deletion_history_clear(s->database));
    return kNull;
  });

  table.add("rename_path", Mode::kBackground, [s](const Args& args) -> Result<std::string> {
    VARNOLT_ASSIGN(std::string new_name, args.string("newName"));
    VARNOLT_TRY(cleanup::check_new_name(new_name, kNativePathStyle));
    VARNOLT_ASSIGN(std::string scan_id, args.identifier("scanId"));
    VARNOLT_ASSIGN(std::string text, args.string("path"));
    VARNOLT_ASSIGN(cleanup::GatedItem item, gate_item(*s, scan_id, text));
    VARNOLT_ASSIGN(std::string destination, cleanup::rename_item(s->scans, scan_id, item, new_name, rules_of(*s)));
    JsonWriter w;
    w.begin_object().str("path", destination).end_object();
    return w.take();
  });

  table.add("clipboard_set_files", Mode::kBackground, [s](const Args& args) -> Result<std::string> {
    VARNOLT_ASSIGN(std::string mode, args.string("mode"));
    VARNOLT_ASSIGN(std::vector<std::string> texts, args.string_list("paths"));
    VARNOLT_ASSIGN(bool cut, cleanup::parse_clipboard_mode(mode));
    VARNOLT_TRY(cleanup::check_clipboard_count(texts.size()));
    VARNOLT_ASSIGN(std::string scan_id, args.identifier("scanId"));
    std::vector<cleanup::GatedItem> items;
    for (const auto& text : texts) {
      VARNOLT_ASSIGN(cleanup::GatedItem item, gate_item(*s, scan_id, text));
      items.push_back(std::move(item));
    }
    VARNOLT_TRY(cleanup::clipboard_set_files(items, cut));
    return kNull;
  });

  table.add("open_terminal_here", Mode::kBackground, [s](const Args& args) -> Result<std::string> {
    VARNOLT_ASSIGN(std::string scan_id, args.identifier("scanId"));
    VARNOLT_ASSIGN(std::string text, args.string("path"));
    VARNOLT_ASSIGN(cleanup::GatedItem item, gate_item(*s, scan_id, text));
    VARNOLT_TRY(cleanup::open_terminal_here(item));
    return kNull;
  });
  table.add("show_properties", Mode::kBackground, [s](const Args& args) -> Result<std::string> {
    VARNOLT_ASSIGN(std::string scan_id, args.identifier("scanId"));
    VARNOLT_ASSIGN(std::string text, args.string("path"));
    VARNOLT_ASSIGN(cleanup::GatedItem item, gate_item(*s, scan_id, text));
    VARNOLT_TRY(cleanup::show_properties(item));
    return kNull;
  });

  table.add("reveal_in_explorer", Mode::kInline, [s](const Args& args) -> Result<std::string> {
    VARNOLT_ASSIGN(std::string path, resolve_open_path(*s, args));
    VARNOLT_TRY(cleanup::reveal_in_file_manager(path));
    return kNull;
  });
  table.add("open_path", Mode::kInline, [s](const Args& args) -> Result<std::string> {
    VARNOLT_ASSIGN(std::string path, resolve_open_path(*s, args));
    VARNOLT_TRY(cleanup::open_path(path));
    return kNull;
  });
  table.add("open_containing_folder", Mode::kInline, [s](const Args& args) -> Result<std::string> {
    VARNOLT_ASSIGN(std::string path, resolve_open_path(*s, args));
    VARNOLT_TRY(cleanup::open_containing_folder(path));
    return kNull;
  });
}

}  // namespace varnolt::commands
