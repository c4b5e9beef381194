// Path references name items by the FNV-1a hash of their path bytes, so a reference only
// ever resolves to a path that was really enumerated (byte-exact, even when not UTF-8).
#include "commands/path_gate.h"

#include <unordered_map>
#include <vector>

#include "core/path_args.h"
#include "core/path_id.h"
#include "store/database.h"

namespace varnolt::commands {
namespace {

// Answered both when a well-formed reference matches nothing and when the reference is malformed.
constexpr const char* kStaleReference =
    "That item is no longer in the scan. Rescan the drive to refresh the results.";

// A reference that can match: "ref:" + exactly 16 lower-case hex digits.
std::optional<uint64_t> reference_id(std::string_view text) {
  // 20 characters are the 4 of "ref:" plus 16 hex digits; the prefix was already checked by
  // is_path_reference. Upper-case digits give nullopt. For example, "ref:00000000000000ff" yields
  // 255.
  if (text.size() != 20) return std::nullopt;
  uint64_t id = 0;
  for (char c : text.substr(4)) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    id = (id << 4) | static_cast<uint64_t>(d);
  }
  return id;
}

// The root is matched by hashing its text, so even an entry without an index can match its root.
// Otherwise the index read lock is taken for find_path_by_id.
Result<std::optional<std::string>> match_in_scan(const scanner::ScanEntry& entry, uint64_t id) {
  if (fnv1a64(entry.root_path) == id) return std::optional<std::string>(entry.root_path);
  if (!entry.index) return std::optional<std::string>();
  VARNOLT_ASSIGN(auto ix, entry.index->read());
  return ix->find_path_by_id(id);
}

}  // namespace

Result<std::string> resolve_path(AppState& state, std::string_view scan_id, std::string_view text) {
  if (!paths::is_path_reference(text)) return std::string(text);
  std::optional<uint64_t> id = reference_id(text);
  if (id) {
    // The registry lock is held across every scan lookup, and each match_in_scan takes one index
    // read lock at a time: the requested scan first, then the others in registry order.
    VARNOLT_ASSIGN(auto reg, state.scans.registry.lock());
    if (auto it = reg->find(scan_id); it != reg->end()) {
      VARNOLT_ASSIGN(auto hit, match_in_scan(it->second, *id));
      if (hit) return *hit;
    }
    for (const auto& [other_id, entry] : *reg) {
      if (other_id == scan_id) continue;
      VARNOLT_ASSIGN(auto hit, match_in_scan(entry, *id));
      if (hit) return *hit;
    }
  }
  // The history is read only after the registry lock scope has closed. A malformed reference skips
  // both searches and goes straight to not found.
  if (id) {
    std::vector<store::ScanHistoryRow> rows;
    // An unavailable database, a failed lock or a failed select all leave rows empty, which counts
    // as no match.
    if (auto db = state.database.lock(); db.ok() && (*db)->has_value()) {
      if (auto r = store::select_scan_history(***db, 50); r.ok()) rows = std::move(*r);
    }
    for (const auto& row : rows) {
      if (fnv1a64(row.root_path) == *id) return row.root_path;
    }
  }
  return Error::not_found(kStaleReference);
}

Result<std::vector<std::string>> resolve_paths(AppState& state, std::string_view scan_id,
                                               const std::vector<std::string>& texts) {
  // The keys are views into `texts`, which outlives the map. For ["ref:a", "x", "ref:a"], ref:a is
  // resolved once and out[2] is a copy of out[0].
  std::unordered_map<std::string_view, size_t> first_at;  // text → index of its first answer
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& text : texts) {
    if (auto it = first_at.find(text); it != first_at.end()) {
      out.push_back(out[it->second]);
      continue;
    }
    // The first failing text returns at once, and later texts are not resolved.
    VARNOLT_ASSIGN(std::string path, resolve_path(state, scan_id, text));
    first_at.emplace(text, out.size());
    out.push_back(std::move(path));
  }
  return out;
}

Result<std::vector<std::string>> gate_paths(AppState& state, std::string_view scan_id,
                                            const std::vector<PathArgument>& arguments, const GateOptions& options) {
  if (options.text_rule) {
    for (const auto& a : arguments) VARNOLT_TRY(paths::check_text(a.key, a.text));
  }
  if (options.before_resolution) VARNOLT_TRY(options.before_resolution());
  std::vector<std::string> texts;
  texts.reserve(arguments.size());
  // Trimming affects only the text that is resolved; the text rule above already ran on the
  // untrimmed text.
  for (const auto& a : arguments) texts.emplace_back(options.trim ? paths::trim(a.text) : a.text);
  VARNOLT_ASSIGN(std::vector<std::string> resolved, resolve_paths(state, scan_id, texts));
  if (options.after_resolution) VARNOLT_TRY(options.after_resolution(resolved));
  if (options.absolute) {
    for (const auto& p : resolved) VARNOLT_TRY(paths::check_absolute(p));
  }
  return resolved;
}

Result<std::vector<std::string>> gate_paths(AppState& state, std::string_view key, std::string_view scan_id,
                                            const std::vector<std::string>& texts, const GateOptions& options) {
  std::vector<PathArgument> arguments;
  arguments.reserve(texts.size());
  for (const auto& t : texts) arguments.push_back({key, t});
  return gate_paths(state, scan_id, arguments, options);
}

Result<std::string> gate_path(AppState& state, std::string_view key, std::string_view scan_id, std::string_view text,
                              const GateOptions& options) {
  VARNOLT_ASSIGN(std::vector<std::string> resolved, gate_paths(state, scan_id, {{key, text}}, options));
  // One argument yields exactly one resolved path, so front() exists.
  return std::move(resolved.front());
}

}  // namespace varnolt::commands
