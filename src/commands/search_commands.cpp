// Commands of the search family: super_search, search_capabilities and the three preset
// commands. Adapters only: the JSON records become the search subsystem's plain structs
// here, and its answers become JSON here; all run inline.
#include <string>
#include <vector>

#include "analysis/categories.h"
#include "analysis/category_matcher.h"
#include "bridge/json_writer.h"
#include "commands/commands.h"
#include "commands/scan_snapshots.h"
#include "core/units.h"
#include "search/folder_categories.h"
#include "search/presets.h"
#include "search/search.h"
#include "search/values.h"

namespace varnolt::commands {

namespace {

using bridge::Args;
using bridge::JsonValue;
using bridge::JsonWriter;
using bridge::RecordReader;

// Copies by pointer and stored length, so a string with an embedded NUL keeps every byte instead
// of ending at the first NUL; callers check IsString before calling.
std::string text_of(const JsonValue& v) { return std::string(v.GetString(), v.GetStringLength()); }

// The rule list of a query or preset record; absent or null is no rules. A rule missing
// one of its three texts makes the whole record malformed.
Result<std::vector<search::ConditionInput>> decode_conditions(const RecordReader& record) {
  std::vector<search::ConditionInput> out;
  const JsonValue* list = record.find("conditions");
  // An absent or null list is an empty rule list, not an error, so a query with no conditions
  // still decodes.
  if (!list || list->IsNull()) return out;
  // Each failure goes through record.fail or record.missing_field, so the message names the record
  // being read ("query" or "preset").
  if (!list->IsArray()) return record.fail(bridge::invalid_type(*list, "a sequence"));
  for (const auto& item : list->GetArray()) {
    if (!item.IsObject()) return record.fail(bridge::invalid_type(item, "a map"));
    search::ConditionInput c;
    // The three texts are read in the order field, operator, value, and the first absent one is
    // the one reported: {"field":"size","value":"1"} fails as a missing "operator".
    for (auto [key, target] : {std::pair<const char*, std::string*>{"field", &c.field},
                               {"operator", &c.op}, {"value", &c.value}}) {
      auto it = item.FindMember(key);
      if (it == item.MemberEnd()) return record.missing_field(key);
      if (!it->value.IsString()) return record.fail(bridge::invalid_type(it->value, "a string"));
      *target = text_of(it->value);
    }
    // valueTo is optional: absent or null leaves value_to unset, a string is stored, and any other
    // type fails the whole record.
    if (auto to = item.FindMember("valueTo"); to != item.MemberEnd() && !to->value.IsNull()) {
      if (!to->value.IsString()) return record.fail(bridge::invalid_type(to->value, "a string"));
      c.value_to = text_of(to->value);
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Fields are read in a fixed order (scanId, conditions, combinator, sort, offset, limit), so when
// several are wrong the first in that order decides the error.
Result<search::SearchRequest> decode_query(const Args& args) {
  VARNOLT_ASSIGN(auto query, RecordReader::open(args, "query"));
  search::SearchRequest r;
  VARNOLT_ASSIGN(r.scan_id, query.string("scanId"));
  VARNOLT_ASSIGN(r.conditions, decode_conditions(query));
  VARNOLT_ASSIGN(auto combinator, query.optional_string("combinator"));
  VARNOLT_ASSIGN(auto sort, query.optional_string("sort"));
  VARNOLT_ASSIGN(auto offset, query.optional_u64("offset"));
  VARNOLT_ASSIGN(auto limit, query.optional_u64("limit"));
  // An absent combinator or sort leaves the request's own default in place instead of writing an
  // empty text.
  if (combinator) r.combinator = std::move(*combinator);
  if (sort) r.sort = std::move(*sort);
  // Absent paging means offset 0 and search::kDefaultLimit items; an explicit limit is passed on
  // unchanged for the search layer to judge.
  r.offset = offset.value_or(0);
  r.limit = limit.value_or(search::kDefaultLimit);
  return r;
}

// Unlike the query, the id is not required here; name is required, and the combinator defaults to
// "and" when absent.
Result<search::SearchPreset> decode_preset(const Args& args) {
  VARNOLT_ASSIGN(auto record, RecordReader::open(args, "preset"));
  search::SearchPreset p;
  // A missing or non-text id fails the identifier rule in the search layer, with its text.
  if (const JsonValue* id = record.find("id"); id && id->IsString()) p.id = text_of(*id);
  VARNOLT_ASSIGN(p.name, record.string("name"));
  VARNOLT_ASSIGN(auto combinator, record.optional_string("combinator"));
  p.combinator = combinator.value_or("and");
  VARNOLT_ASSIGN(p.conditions, decode_conditions(record));
  VARNOLT_ASSIGN(auto created, record.optional_i64("createdAt"));
  // A preset without createdAt carries 0.
  p.created_at_ms = created.value_or(0);
  return p;
}

using FileCategories = search::FolderCachedCategories<analysis::CategoryMatcher, analysis::category_id>;

// Echoes the paging the search actually used (offset, limit) beside the full match count and byte
// total, so the caller can page on; items keep the result's order.
std::string encode_result(const search::SearchResult& r) {
  JsonWriter w;
  w.begin_object()
      .u64("total", r.total)
      .u64("totalBytes", r.total_bytes)
      .u64("offset", r.offset)
      .u64("limit", r.limit)
      .key("items")
      .begin_array();
  for (const auto& item : r.items) {
    w.begin_object()
        .str("path", item.path)
        .str("name", item.name)
        .u64("sizeBytes", item.size_bytes)
        .opt_i64("modifiedAt", item.modified_at_ms)
        .opt_i64("createdAt", item.created_at_ms)
        .opt_str("extension", item.extension)
        .str("category", item.category)
        .end_object();
  }
  w.end_array().end_object();
  return w.take();
}

// Every preset command answers with this whole list, so the caller replaces its copy in one step.
std::string encode_presets(const std::vector<search::SearchPreset>& presets) {
  JsonWriter w;
  w.begin_array();
  for (const auto& p : presets) {
    w.begin_object().str("id", p.id).str("name", p.name).str("combinator", p.combinator).key("conditions").begin_array();
    for (const auto& c : p.conditions) {
      w.begin_object().str("field", c.field).str("operator", c.op).str("value", c.value);
      // valueTo is written only when set, so a condition saved without a range has no valueTo key
      // at all.
      if (c.value_to) w.str("valueTo", *c.value_to);
      w.end_object();
    }
    // createdAt is written after the conditions array, closing each preset object.
    w.end_array().i64("createdAt", p.created_at_ms).end_object();
  }
  w.end_array();
  return w.take();
}

// Reads no state: the answer is built only from the search module's lists, with fieldOperators
// mapping each field id to the operators valid for that field.
std::string encode_capabilities() {
  JsonWriter w;
  w.begin_object().key("fields").begin_array();
  for (auto f : search::all_fields()) w.str(search::field_id(f));
  w.end_array().key("fieldOperators").begin_object();
  for (auto f : search::all_fields()) {
    w.key(search::field_id(f)).begin_array();
    for (auto op : search::field_operators(f)) w.str(search::operator_id(op));
    w.end_array();
  }
  w.end_object().key("operators").begin_array();
  for (auto op : search::all_operators()) w.str(search::operator_id(op));
  w.end_array().key("combinators").begin_array();
  // The combinators are the two fixed values kAnd and kOr, in that order.
  for (auto c : {search::Combinator::kAnd, search::Combinator::kOr}) w.str(search::combinator_id(c));
  w.end_array().key("extensionGroups").begin_array();
  for (const auto& g : search::extension_groups()) {
    w.begin_object().str("id", g.id).str("label", g.label).key("extensions").begin_array();
    for (auto ext : g.extensions) w.str(ext);
    w.end_array().end_object();
  }
  w.end_array().end_object();
  return w.take();
}

}  // namespace

// Every command here runs inline; only super_search has a preparation step before its handler.
void register_search_commands(bridge::CommandTable& table, AppState& state) {
  using bridge::Mode;
  table.add(
      "super_search", Mode::kInline,
      [&state](const Args& args) -> Result<std::string> {
        VARNOLT_ASSIGN(auto request, decode_query(args));
        // A fresh FileCategories is built for each search, so no category cache outlives one call.
        VARNOLT_ASSIGN(auto result, search::super_search(state.scans, request, FileCategories()));
        return encode_result(result);
      },
      reopen_scans_first(state, "query", {"scanId"}));
  table.add("search_capabilities", Mode::kInline,
            [](const Args&) -> Result<std::string> { return encode_capabilities(); });
  table.add("search_presets_list", Mode::kInline, [&state](const Args&) -> Result<std::string> {
    VARNOLT_ASSIGN(auto presets, search::list_presets(state.database));
    return encode_presets(presets);
  });
  table.add("search_presets_save", Mode::kInline, [&state](const Args& args) -> Result<std::string> {
    VARNOLT_ASSIGN(auto preset, decode_preset(args));
    // The preset is stamped with the current time, and the updated list is answered.
    VARNOLT_ASSIGN(auto presets, search::save_preset(state.database, preset, now_ms()));
    return encode_presets(presets);
  });
  table.add("search_presets_delete", Mode::kInline, [&state](const Args& args) -> Result<std::string> {
    // The id must pass the identifier rule before the database is touched.
    VARNOLT_ASSIGN(std::string id, args.identifier("id"));
    VARNOLT_ASSIGN(auto presets, search::delete_preset(state.database, id));
    return encode_presets(presets);
  });
}

}  // namespace varnolt::commands
