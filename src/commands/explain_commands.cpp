// explain_path: "What is this?" for one item of a completed scan. Adapter only: decode the
// arguments, gate the path, locate the item in the scan index, hand the facts to the
// signatures subsystem and encode its explanation. Inline; never writes anything.
// Locks: the registry lock only to take a reference to the scan's index, then that index's
// read lock until the explanation is built (registry before index, never together here).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/json_writer.h"
#include "commands/commands.h"
#include "commands/path_gate.h"
#include "scanner/scan_registry.h"
#include "signatures/explain.h"

namespace varnolt::commands {

namespace {

using bridge::Args;
using bridge::JsonWriter;

void write_match(JsonWriter& w, const signatures::Signature& s) {
  w.begin_object()
      .str("id", s.id)
      .str("name", s.name)
      .str("vendorOrApp", s.vendor_or_app)
      .str("description", s.description)
      .str("kind", s.kind)
      .str("regenerable", signatures::to_text(s.regenerable))
      .str("risk", signatures::to_text(s.risk))
      .str("breaksIfDeleted", s.breaks_if_deleted)
      .str("notes", s.notes)
      .opt_str("cleanupCommand", s.cleanup_command)
      .opt_str("cleanupNote", s.cleanup_note)
      .end_object();
}

std::string encode_explanation(const signatures::Explanation& e) {
  JsonWriter w;
  w.begin_object().str("path", e.path).str("status", e.recognised() ? "recognised" : "unrecognised");
  w.key("bestMatch");
  if (e.best_match) {
    write_match(w, *e.best_match);
  } else {
    w.null();
  }
  w.key("alternates").begin_array();
  for (const signatures::Signature* s : e.alternates) write_match(w, *s);
  w.end_array();
  w.str_list("hints", e.hints);
  w.end_object();
  return w.take();
}

// The item at `path` as the index holds it: a folder that is not removed (its child names:
// visible files, then visible folders), else a visible file, else nothing. Paths compare
// whole and case-sensitively; trailing separators do not matter.
std::optional<signatures::ItemFacts> locate(const scanner::ScanIndex& index, std::string_view path) {
  const char sep = separator(index.style());
  while (path.size() > 1 && path.back() == sep) path.remove_suffix(1);
  if (auto folder = index.find_folder(path); folder && !index.folder_removed(*folder)) {
    signatures::ItemFacts item{true, {}};
    for (uint32_t f : index.child_files(*folder)) {
      if (!index.file_removed(f)) item.child_names.emplace_back(index.file_name(f));
    }
    for (uint32_t d : index.child_folders(*folder)) {
      if (!index.folder_removed(d)) item.child_names.emplace_back(index.folder_name(d));
    }
    return item;
  }
  if (auto file = index.find_file(path); file && !index.file_removed(*file)) {
    return signatures::ItemFacts{false, {}};
  }
  return std::nullopt;
}

// The completed index of `scan_id`, taken under the registry lock and kept alive by the
// shared pointer after the lock is released.
Result<scanner::SharedIndex> completed_index(scanner::ScanState& scans, const std::string& scan_id) {
  VARNOLT_ASSIGN(auto registry, scans.registry.lock());
  auto it = registry->find(scan_id);
  if (it == registry->end() || !it->second.index) {
    return Error::not_found("A completed scan is required.");
  }
  return it->second.index;
}

Result<std::string> explain_path(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(std::string text, args.string("path"));
  VARNOLT_ASSIGN(std::string scan_id, args.identifier("scanId"));
  VARNOLT_ASSIGN(std::string path, gate_path(state, "path", scan_id, text));

  VARNOLT_ASSIGN(scanner::SharedIndex shared, completed_index(state.scans, scan_id));
  VARNOLT_ASSIGN(auto index, shared->read());
  const std::optional<signatures::ItemFacts> item = locate(*index, path);
  VARNOLT_ASSIGN(signatures::Explanation explanation,
                 signatures::explain(std::move(path), item, state.catalogue, signatures::process_environment()));
  return encode_explanation(explanation);
}

}  // namespace

void register_explain_commands(bridge::CommandTable& table, AppState& state) {
  table.add("explain_path", bridge::Mode::kInline,
            [&state](const Args& args) { return explain_path(state, args); });
}

}  // namespace varnolt::commands
