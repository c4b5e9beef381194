// Preset validation, the stored payload format and the preset statements. The store owns
// the statement texts; this file only groups them into one transaction per command.
#include "search/presets.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/identifier.h"
#include "core/json_text.h"
#include "core/utf8.h"

namespace varnolt::search {

namespace {

constexpr const char* kCannotLoad = "The local database is unavailable; search presets cannot be loaded.";
constexpr const char* kCannotSave = "The local database is unavailable; search presets cannot be saved.";
constexpr const char* kCannotDelete = "The local database is unavailable; search presets cannot be deleted.";

// Decodes one character per step, so the limit counts characters rather than bytes: a 64-character
// name of two-byte letters is 128 bytes and still passes. A single C0 or C1 control character
// anywhere makes the name fail, but only after the length check has been passed.
Status check_name(std::string_view name) {
  size_t chars = 0;
  bool control = false;
  for (size_t i = 0; i < name.size();) {
    // A byte that is not valid UTF-8 counts as one character (U+FFFD), never as a control.
    const char32_t c = decode_utf8(name, i);
    ++chars;
    control = control || c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
  if (chars < 1 || chars > kMaxPresetNameChars) {
    return Error::invalid("A preset name must be between 1 and 64 characters.");
  }
  if (control) return Error::invalid("A preset name cannot contain control characters.");
  return {};
}

// One row with a payload that does not decode fails the whole listing, and the row's name is put
// into the message. The other presets are not returned alone.
Result<std::vector<SearchPreset>> read_all(store::Database& db) {
  VARNOLT_ASSIGN(auto rows, store::select_search_presets(db));
  std::vector<SearchPreset> out;
  out.reserve(rows.size());
  // Rows are taken by reference so their id and name can be moved into the result. Each row is
  // read only once.
  for (auto& row : rows) {
    auto payload = decode_payload(row.payload);
    if (!payload.ok()) {
      return Error::database("The saved search preset '" + row.name + "' is unreadable: " + payload.error().message);
    }
    out.push_back({std::move(row.id), std::move(row.name), std::move(payload->combinator),
                   std::move(payload->conditions), row.created_at_ms});
  }
  return out;
}

// Runs `change` and the re-read in one transaction under the slot's lock.
template <typename Change>
Result<std::vector<SearchPreset>> change_and_list(store::DatabaseSlot& slot, const char* unavailable, Change change) {
  VARNOLT_ASSIGN(auto guard, slot.lock());
  // The slot holds an optional database; an empty one means there is nothing to read or write, and
  // the caller's message for that command is returned.
  if (!guard->has_value()) return Error::database(unavailable);
  store::Database& db = **guard;
  // The change, the re-read and the commit share one transaction. Any early return below skips the
  // commit, so a change never stands without a successful re-read, including when a damaged row
  // turns up while re-reading.
  VARNOLT_ASSIGN(store::Transaction tx, store::Transaction::begin(db));
  VARNOLT_TRY(change(db));
  VARNOLT_ASSIGN(auto presets, read_all(db));
  VARNOLT_TRY(tx.commit());
  return presets;
}

Error unreadable(std::string reason) { return Error::invalid(std::move(reason)); }

Result<std::string> string_member(const rapidjson::Value& obj, const char* key, size_t index) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) {
    return unreadable("condition " + std::to_string(index + 1) + " has no `" + key + "`");
  }
  if (!it->value.IsString()) {
    return unreadable("`" + std::string(key) + "` of condition " + std::to_string(index + 1) + " is not a text");
  }
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

}  // namespace

// Writes the keys in a fixed order and leaves out "valueTo" when the rule has none. An empty
// "valueTo" is still written as an empty text. The combinator is written exactly as it is passed
// in.
std::string encode_payload(std::string_view combinator, const std::vector<ConditionInput>& conditions) {
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> w(buf);
  auto str = [&](std::string_view s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  w.StartObject();
  w.Key("combinator");
  str(combinator);
  w.Key("conditions");
  w.StartArray();
  for (const auto& c : conditions) {
    w.StartObject();
    w.Key("field");
    str(c.field);
    w.Key("operator");
    str(c.op);
    w.Key("value");
    str(c.value);
    if (c.value_to) {
      w.Key("valueTo");
      str(*c.value_to);
    }
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return std::string(buf.GetString(), buf.GetSize());
}

Result<PresetPayload> decode_payload(std::string_view json) {
  // The text is checked before parsing, and a problem found there is reported with the description
  // that check gives.
  if (auto problem = check_json_text(json)) return unreadable("the payload is " + problem->describe(json));
  rapidjson::Document doc;
  // The iterative parser does not recurse, so deeply nested input cannot use up the stack while it
  // is parsed.
  doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (doc.HasParseError()) {
    return unreadable(std::string(rapidjson::GetParseError_En(doc.GetParseError())) + " (at byte " +
                      std::to_string(doc.GetErrorOffset()) + ")");
  }
  if (!doc.IsObject()) return unreadable("the payload is not an object");
  PresetPayload out;
  out.combinator = "and";
  // A missing or null combinator keeps the default "and". Any other value goes through
  // parse_combinator, so " ANY " is stored as "or".
  if (auto it = doc.FindMember("combinator"); it != doc.MemberEnd() && !it->value.IsNull()) {
    if (!it->value.IsString()) return unreadable("`combinator` is not a text");
    std::string_view text(it->value.GetString(), it->value.GetStringLength());
    auto combinator = parse_combinator(text);
    if (!combinator.ok()) return unreadable("unknown combinator `" + std::string(text) + "`");
    out.combinator = std::string(combinator_id(*combinator));
  }
  auto conditions = doc.FindMember("conditions");
  if (conditions == doc.MemberEnd()) return unreadable("missing field `conditions`");
  if (!conditions->value.IsArray()) return unreadable("`conditions` is not a list");
  // Rules are numbered from 1 in messages, so a fault in the first array item is reported as
  // condition 1.
  size_t index = 0;
  for (const auto& item : conditions->value.GetArray()) {
    if (!item.IsObject()) return unreadable("condition " + std::to_string(index + 1) + " is not an object");
    ConditionInput c;
    VARNOLT_ASSIGN(c.field, string_member(item, "field", index));
    VARNOLT_ASSIGN(c.op, string_member(item, "operator", index));
    VARNOLT_ASSIGN(c.value, string_member(item, "value", index));
    // A null "valueTo" is read the same as a missing one. Rules are only checked for their shape
    // here, not compiled.
    if (auto to = item.FindMember("valueTo"); to != item.MemberEnd() && !to->value.IsNull()) {
      VARNOLT_ASSIGN(c.value_to, string_member(item, "valueTo", index));
    }
    out.conditions.push_back(std::move(c));
    ++index;
  }
  return out;
}

Result<std::vector<SearchPreset>> save_preset(store::DatabaseSlot& database, const SearchPreset& preset,
                                              int64_t now_ms) {
  VARNOLT_TRY(check_identifier("id", preset.id));
  // The name is trimmed before the length check, so "  a  " is stored as "a" and a name made only
  // of spaces fails as too short.
  const std::string name(trim(preset.name));
  VARNOLT_TRY(check_name(name));
  // Compiling rejects a bad rule before the database is touched. Only the normalised combinator is
  // kept from the result; the rules are stored as they were received.
  VARNOLT_ASSIGN(CompiledQuery compiled, compile_query(preset.combinator, preset.conditions));

  store::SearchPresetRow row{preset.id, name, encode_payload(combinator_id(compiled.combinator), preset.conditions),
                             preset.created_at_ms < 1 ? now_ms : preset.created_at_ms};
  return change_and_list(database, kCannotSave, [&](store::Database& db) -> Status {
    VARNOLT_TRY(store::upsert_search_preset(db, row));
    // Pruning runs after the upsert in the same transaction, so a new preset beyond the limit is
    // pruned before the list is re-read.
    return store::prune_search_presets(db);
  });
}

Result<std::vector<SearchPreset>> delete_preset(store::DatabaseSlot& database, std::string_view id) {
  VARNOLT_TRY(check_identifier("id", id));
  return change_and_list(database, kCannotDelete,
                         [&](store::Database& db) { return store::delete_search_preset(db, id); });
}

Result<std::vector<SearchPreset>> list_presets(store::DatabaseSlot& database) {
  // Listing only reads, so it takes the lock but opens no transaction.
  VARNOLT_ASSIGN(auto guard, database.lock());
  if (!guard->has_value()) return Error::database(kCannotLoad);
  return read_all(**guard);
}

}  // namespace varnolt::search
