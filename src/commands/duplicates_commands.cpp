// Commands of the duplicate finder: find_duplicates, duplicates_get, duplicates_cancel and
// verify_duplicates. Adapters only: decode, gate paths, one call into duplicates/, encode.
// The search itself runs on the duplicate finder's own thread; its progress events are
// encoded here and handed to the event sink (fire-and-forget).
#include <string>
#include <vector>

#include "bridge/json_writer.h"
#include "commands/commands.h"
#include "commands/duplicates_json.h"
#include "commands/path_gate.h"
#include "core/identifier.h"
#include "core/path_args.h"
#include "duplicates/duplicates.h"

namespace varnolt::commands {

namespace {

using bridge::Args;
using bridge::JsonWriter;
using bridge::RecordReader;

// The `options` record. Identifier rule for scanId first; then the request's own checks.
Result<duplicates::DuplicateOptions> decode_options(const Args& args) {
  VARNOLT_ASSIGN(RecordReader rec, RecordReader::open(args, "options"));
  duplicates::DuplicateOptions o;
  VARNOLT_ASSIGN(o.scan_id, rec.identifier("scanId"));
  VARNOLT_ASSIGN(auto min_bytes, rec.optional_u64("minBytes"));
  VARNOLT_ASSIGN(auto max_bytes, rec.optional_u64("maxBytes"));
  VARNOLT_ASSIGN(auto excludes, rec.optional_string_list("excludePaths"));
  VARNOLT_ASSIGN(auto algorithm, rec.optional_enum("algorithm", {"sha256"}));
  VARNOLT_ASSIGN(auto extensions, rec.optional_string_list("extensions"));
  (void)algorithm;
  if (min_bytes) o.min_bytes = *min_bytes;
  if (max_bytes) o.max_bytes = *max_bytes;
  if (excludes) o.exclude_paths = std::move(*excludes);
  if (extensions) o.extensions = std::move(*extensions);
  return o;
}

Result<std::string> find_duplicates(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(auto options, decode_options(args));
  VARNOLT_ASSIGN(auto filters, duplicates::validate_options(options, [](std::string_view text) {
                   return paths::check_text("excluded path", text);
                 }));
  // The validator ran the text rule on each exclusion between its list rules.
  VARNOLT_ASSIGN(std::vector<std::string> resolved,
                 gate_paths(state, "excluded path", options.scan_id, options.exclude_paths,
                            {.text_rule = false, .absolute = false}));
  VARNOLT_TRY(duplicates::add_exclusions(filters, resolved));
  bridge::EventSink* sink = state.events;
  duplicates::ProgressSink progress = [sink](const duplicates::DuplicateProgress& p) {
    if (sink) sink->emit(bridge::kDuplicatesProgressEvent, encode_duplicate_progress(p));
  };
  VARNOLT_ASSIGN(std::string id, duplicates::start_search(state.duplicates, state.scans, options.scan_id,
                                                          std::move(filters), std::move(progress)));
  return JsonWriter::quoted(id);
}

Result<std::string> duplicates_get(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(std::string id, args.identifier("reportId"));
  VARNOLT_ASSIGN(auto report, duplicates::get_report(state.duplicates, id));
  if (!report) return std::string("null");
  return encode_duplicate_report(*report);
}

Result<std::string> duplicates_cancel(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(std::string id, args.identifier("reportId"));
  VARNOLT_TRY(duplicates::cancel_search(state.duplicates, id));
  return std::string("null");
}

Result<std::string> verify_duplicates(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(std::string text_a, args.string("pathA"));
  VARNOLT_ASSIGN(std::string text_b, args.string("pathB"));
  // No scan id: every registered scan, then the history, is searched for references. Two
  // texts naming one file are refused before either is checked as a path.
  GateOptions gate;
  gate.after_resolution = [](const std::vector<std::string>& p) -> Status {
    if (p[0] == p[1]) return Error::invalid("Choose two different files to compare.");
    return {};
  };
  VARNOLT_ASSIGN(std::vector<std::string> pair, gate_paths(state, "", {{"pathA", text_a}, {"pathB", text_b}}, gate));
  const std::string& a = pair[0];
  const std::string& b = pair[1];
  VARNOLT_TRY(duplicates::check_verifiable_pair(state.duplicates, a, b));
  VARNOLT_ASSIGN(auto result, duplicates::verify_pair(a, b));
  JsonWriter w;
  w.begin_object()
      .boolean("equal", result.equal)
      .u64("bytesCompared", result.bytes_compared)
      .opt_u64("firstDifferenceOffset", result.first_difference_offset)
      .end_object();
  return w.take();
}

}  // namespace

void register_duplicates_commands(bridge::CommandTable& table, AppState& state) {
  using bridge::Mode;
  table.add("find_duplicates", Mode::kBackground, [&state](const Args& a) { return find_duplicates(state, a); });
  table.add("duplicates_get", Mode::kInline, [&state](const Args& a) { return duplicates_get(state, a); });
  table.add("duplicates_cancel", Mode::kInline, [&state](const Args& a) { return duplicates_cancel(state, a); });
  table.add("verify_duplicates", Mode::kBackground, [&state](const Args& a) { return verify_duplicates(state, a); });
}

}  // namespace varnolt::commands
