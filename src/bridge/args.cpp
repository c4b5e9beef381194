/*
 * Reads typed command arguments out of a JSON object for the bridge and turns each mismatch into
 * error text. Args looks up top-level keys by linear scan: a missing required key becomes a
 * dispatch error, and a wrong type an invalid-args error naming key and command. RecordReader
 * opens one nested object from an Args key, refuses it when a key repeats, and reads its fields
 * the same way, building every error through fail. Optional readers treat an absent key and JSON
 * null alike as empty, and all type errors use describe_value and invalid_type for their text.
 */
#include "bridge/args.h"

#include <vector>

#include "bridge/json_writer.h"
#include "core/identifier.h"

namespace varnolt::bridge {

// Check order matters: IsUint64 comes before IsInt64 so non-negative integers print unsigned, and
// IsNumber is reached only for non-integers, whose text comes from JsonWriter so it matches the
// writer's number format; -2 gives integer `-2`.
std::string describe_value(const JsonValue& v) {
  if (v.IsNull()) return "null";
  if (v.IsBool()) return std::string("boolean `") + (v.GetBool() ? "true" : "false") + "`";
  if (v.IsUint64()) return "integer `" + std::to_string(v.GetUint64()) + "`";
  if (v.IsInt64()) return "integer `" + std::to_string(v.GetInt64()) + "`";
  if (v.IsNumber()) {
    JsonWriter w;
    w.f64(v.GetDouble());
    return "floating point `" + w.take() + "`";
  }
  // Strings are shown JSON-quoted and escaped by JsonWriter::quoted.
  if (v.IsString()) return "string " + JsonWriter::quoted(std::string_view(v.GetString(), v.GetStringLength()));
  if (v.IsArray()) return "sequence";
  // Anything left is an object.
  return "map";
}

// A number 7 where a string is wanted gives: invalid type: integer `7`, expected a string.
std::string invalid_type(const JsonValue& v, std::string_view expected) {
  return "invalid type: " + describe_value(v) + ", expected " + std::string(expected);
}

namespace {

// Linear scan; a non-object yields nullptr, so every lookup on it reads as missing, and with
// repeated keys the first match wins.
const JsonValue* find_member(const JsonValue& obj, std::string_view key) {
  if (!obj.IsObject()) return nullptr;
  for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it) {
    if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == key) return &it->value;
  }
  return nullptr;
}

std::string as_string(const JsonValue& v) { return std::string(v.GetString(), v.GetStringLength()); }

}  // namespace

const JsonValue* Args::find(std::string_view key) const { return find_member(obj_, key); }

// Missing keys are dispatch errors, while wrong types go through invalid as invalid-args errors.
Error Args::missing(std::string_view key) const {
  return Error::dispatch("command " + command_ + " missing required key " + std::string(key));
}

// For key path and command scan with a null value: invalid args `path` for command `scan`: invalid
// type: null, expected a string.
Error Args::invalid(std::string_view key, std::string_view description) const {
  return Error::invalid("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " +
                        std::string(description));
}

// A present null counts as found here, so required readers report it as a wrong type, not as
// missing.
Result<const JsonValue*> Args::required(std::string_view key) const {
  const JsonValue* v = find(key);
  if (!v) return missing(key);
  return v;
}

Result<std::string> Args::string(std::string_view key) const {
  VARNOLT_ASSIGN(const JsonValue* v, required(key));
  if (!v->IsString()) return invalid(key, invalid_type(*v, "a string"));
  return as_string(*v);
}

// Absent and null both give an empty optional without error; any other non-string is an error.
Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  const JsonValue* v = find(key);
  if (!v || v->IsNull()) return std::optional<std::string>();
  if (!v->IsString()) return invalid(key, invalid_type(*v, "a string"));
  return std::optional<std::string>(as_string(*v));
}

Result<uint64_t> Args::u64(std::string_view key) const {
  VARNOLT_ASSIGN(const JsonValue* v, required(key));
  // Negative integers fail here, described by describe_value as integer `-1`.
  if (!v->IsUint64()) return invalid(key, invalid_type(*v, "u64"));
  return v->GetUint64();
}

Result<std::optional<uint64_t>> Args::optional_u64(std::string_view key) const {
  const JsonValue* v = find(key);
  if (!v || v->IsNull()) return std::optional<uint64_t>();
  if (!v->IsUint64()) return invalid(key, invalid_type(*v, "u64"));
  return std::optional<uint64_t>(v->GetUint64());
}

Result<bool> Args::boolean(std::string_view key) const {
  VARNOLT_ASSIGN(const JsonValue* v, required(key));
  if (!v->IsBool()) return invalid(key, invalid_type(*v, "a boolean"));
  return v->GetBool();
}

// The first non-string element fails the whole list, reported with that element's own description.
Result<std::vector<std::string>> Args::string_list(std::string_view key) const {
  VARNOLT_ASSIGN(const JsonValue* v, required(key));
  if (!v->IsArray()) return invalid(key, invalid_type(*v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v->Size());
  for (const auto& item : v->GetArray()) {
    if (!item.IsString()) return invalid(key, invalid_type(item, "a string"));
    out.push_back(as_string(item));
  }
  return out;
}

// Same checks as string, then the text must pass check_identifier, whose error is returned
// unchanged.
Result<std::string> Args::identifier(std::string_view key) const {
  const JsonValue* v = find(key);
  if (!v) return missing(key);
  if (!v->IsString()) return invalid(key, invalid_type(*v, "a string"));
  std::string id = as_string(*v);
  VARNOLT_TRY(check_identifier(key, id));
  return id;
}

Result<const JsonValue*> Args::object(std::string_view key) const {
  VARNOLT_ASSIGN(const JsonValue* v, required(key));
  if (!v->IsObject()) return invalid(key, invalid_type(*v, "a map"));
  return v;
}

// ---------------------------------------------------------------------------------------

Result<RecordReader> RecordReader::open(const Args& args, std::string_view key) {
  VARNOLT_ASSIGN(const JsonValue* v, args.object(key));
  // Repeated fields are refused up front, since find_member would otherwise quietly take the
  // first.
  if (auto dup = first_repeated_key(*v)) return args.invalid(key, "duplicate field `" + *dup + "`");
  return RecordReader(args, std::string(key), *v);
}

const JsonValue* RecordReader::find(std::string_view field) const { return find_member(*obj_, field); }

// Routed through fail like every other RecordReader error.
Error RecordReader::missing_field(std::string_view field) const {
  return fail("missing field `" + std::string(field) + "`");
}

Result<std::string> RecordReader::identifier(std::string_view field) const {
  const JsonValue* v = find(field);
  // Missing and not a string answer like a malformed id.
  VARNOLT_TRY(
      check_identifier(field, v && v->IsString() ? std::string_view(v->GetString(), v->GetStringLength()) : ""));
  return as_string(*v);
}

Result<std::string> RecordReader::string(std::string_view field) const {
  const JsonValue* v = find(field);
  if (!v) return missing_field(field);
  if (!v->IsString()) return fail(invalid_type(*v, "a string"));
  return as_string(*v);
}

Result<std::optional<std::string>> RecordReader::optional_string(std::string_view field) const {
  const JsonValue* v = find(field);
  if (!v || v->IsNull()) return std::optional<std::string>();
  if (!v->IsString()) return fail(invalid_type(*v, "a string"));
  return std::optional<std::string>(as_string(*v));
}

Result<uint64_t> RecordReader::u64(std::string_view field) const {
  const JsonValue* v = find(field);
  if (!v) return missing_field(field);
  if (!v->IsUint64()) return fail(invalid_type(*v, "u64"));
  return v->GetUint64();
}

Result<std::optional<uint64_t>> RecordReader::optional_u64(std::string_view field) const {
  const JsonValue* v = find(field);
  if (!v || v->IsNull()) return std::optional<uint64_t>();
  if (!v->IsUint64()) return fail(invalid_type(*v, "u64"));
  return std::optional<uint64_t>(v->GetUint64());
}

Result<std::optional<uint32_t>> RecordReader::optional_u32(std::string_view field) const {
  const JsonValue* v = find(field);
  if (!v || v->IsNull()) return std::optional<uint32_t>();
  // Integers above the u32 range that still fit u64 get a value error: 4294967296 gives invalid
  // value: integer `4294967296`, expected u32; other types get the type error.
  if (!v->IsUint()) {
    if (v->IsUint64()) {
      return fail("invalid value: integer `" + std::to_string(v->GetUint64()) + "`, expected u32");
    }
    return fail(invalid_type(*v, "u32"));
  }
  return std::optional<uint32_t>(v->GetUint());
}

Result<std::optional<int64_t>> RecordReader::optional_i64(std::string_view field) const {
  const JsonValue* v = find(field);
  if (!v || v->IsNull()) return std::optional<int64_t>();
  // Values that fit only u64, above the int64 range, fail as type errors described as integers.
  if (!v->IsInt64()) return fail(invalid_type(*v, "i64"));
  return std::optional<int64_t>(v->GetInt64());
}

Result<std::optional<double>> RecordReader::optional_f64(std::string_view field) const {
  const JsonValue* v = find(field);
  if (!v || v->IsNull()) return std::optional<double>();
  // Any number, integer or not, is accepted and converted to double.
  if (!v->IsNumber()) return fail(invalid_type(*v, "f64"));
  return std::optional<double>(v->GetDouble());
}

Result<bool> RecordReader::boolean(std::string_view field) const {
  const JsonValue* v = find(field);
  if (!v) return missing_field(field);
  if (!v->IsBool()) return fail(invalid_type(*v, "a boolean"));
  return v->GetBool();
}

Result<std::optional<bool>> RecordReader::optional_bool(std::string_view field) const {
  const JsonValue* v = find(field);
  if (!v || v->IsNull()) return std::optional<bool>();
  if (!v->IsBool()) return fail(invalid_type(*v, "a boolean"));
  return std::optional<bool>(v->GetBool());
}

Result<std::vector<std::string>> RecordReader::string_list(std::string_view field) const {
  const JsonValue* v = find(field);
  if (!v) return missing_field(field);
  if (!v->IsArray()) return fail(invalid_type(*v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v->Size());
  for (const auto& item : v->GetArray()) {
    if (!item.IsString()) return fail(invalid_type(item, "a string"));
    out.push_back(as_string(item));
  }
  return out;
}

Result<std::optional<std::vector<std::string>>> RecordReader::optional_string_list(
    std::string_view field) const {
  const JsonValue* v = find(field);
  // Absent or null gives empty; otherwise string_list does all checks, so errors match the
  // required form.
  if (!v || v->IsNull()) return std::optional<std::vector<std::string>>();
  VARNOLT_ASSIGN(auto list, string_list(field));
  return std::optional<std::vector<std::string>>(std::move(list));
}

Result<std::optional<std::string>> RecordReader::optional_enum(
    std::string_view field, const std::vector<std::string_view>& variants) const {
  VARNOLT_ASSIGN(auto s, optional_string(field));
  // An absent or null field passes through as empty without checking the variants.
  if (!s) return s;
  for (auto variant : variants) {
    if (*s == variant) return s;
  }
  // Builds the expected text: for a, b, c it gives `a`, `b` or `c`, read as one of `a`, `b` or
  // `c`; a single variant gives just `a`.
  std::string expected;
  for (size_t i = 0; i < variants.size(); ++i) {
    if (i) expected += i + 1 == variants.size() ? " or " : ", ";
    expected += "`" + std::string(variants[i]) + "`";
  }
  return fail("unknown variant `" + *s + "`, expected " +
              (variants.size() == 1 ? expected : "one of " + expected));
}

}  // namespace varnolt::bridge
