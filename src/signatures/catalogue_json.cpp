/*
 * Turns the catalogue's JSON text into Signature records under strict record rules.
 * parse_catalogue_json first screens the raw text with check_json_text, then parses it with
 * rapidjson, and walks the top-level array one entry at a time through read_signature.
 * read_signature and read_match hand each object to read_record, which enforces the field rules
 * and calls back with the field's index so the caller can store the value. The per-type readers
 * (strings, optional strings, string lists, enums) either return a value or an Error worded like a
 * strict decoder. The first bad value anywhere ends the whole parse.
 */
#include "signatures/catalogue_json.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <array>
#include <optional>
#include <string>

#include "core/json_text.h"

namespace varnolt::signatures {

namespace {

using rapidjson::Value;

// Names a JSON value's kind for error messages. Signed integers are tried before unsigned and both
// before doubles, so 3 gives "integer `3`". 1.5 gives "floating point `1.500000`", because
// std::to_string prints six decimals. Anything that is not null, boolean, number, string or array
// is reported as "map".
std::string describe(const Value& v) {
  if (v.IsNull()) return "null";
  if (v.IsBool()) return std::string("boolean `") + (v.GetBool() ? "true" : "false") + "`";
  if (v.IsInt64()) return "integer `" + std::to_string(v.GetInt64()) + "`";
  if (v.IsUint64()) return "integer `" + std::to_string(v.GetUint64()) + "`";
  if (v.IsNumber()) return "floating point `" + std::to_string(v.GetDouble()) + "`";
  if (v.IsString()) return "string \"" + std::string(v.GetString(), v.GetStringLength()) + "\"";
  if (v.IsArray()) return "sequence";
  return "map";
}

// Every format problem in this file is reported as an internal error built from one message
// string.
Error shape(std::string text) { return Error::internal(std::move(text)); }

Error invalid_type(const Value& v, std::string_view expected) {
  return shape("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

// Lists the names, each in backticks and separated by commas, for "expected one of" messages;
// {"yes","partly","no"} gives "`yes`, `partly`, `no`".
template <size_t N>
std::string one_of(const std::array<std::string_view, N>& names) {
  std::string out;
  for (size_t i = 0; i < N; ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

Result<std::string> read_string(const Value& v) {
  if (!v.IsString()) return invalid_type(v, "a string");
  return std::string(v.GetString(), v.GetStringLength());
}

// A text, or null for none.
Result<std::optional<std::string>> read_optional_string(const Value& v) {
  if (v.IsNull()) return std::optional<std::string>();
  if (!v.IsString()) return invalid_type(v, "a string or null");
  return std::optional<std::string>(std::string(v.GetString(), v.GetStringLength()));
}

// An empty array gives an empty list. The first element that is not a string fails the whole list.
Result<std::vector<std::string>> read_strings(const Value& v) {
  if (!v.IsArray()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  for (const Value& item : v.GetArray()) {
    VARNOLT_ASSIGN(std::string s, read_string(item));
    out.push_back(std::move(s));
  }
  return out;
}

// A record's field names in order; the first `required` must be present, the rest may be
// left out.
template <size_t N>
struct FieldList {
  std::array<std::string_view, N> names;
  size_t required = N;
};

// Walks an object's members in order with the strict record rules: each member must be a
// known field seen once; after the walk every required field must have been seen.
template <size_t N, typename OnField>
Status read_record(const Value& obj, std::string_view struct_name, const FieldList<N>& list, OnField on_field) {
  const std::array<std::string_view, N>& fields = list.names;
  if (!obj.IsObject()) return invalid_type(obj, "struct " + std::string(struct_name));
  // One flag per known field, indexed like the names, so a repeated key and a missing required key
  // can both be detected.
  std::array<bool, N> seen{};
  for (const auto& m : obj.GetObject()) {
    std::string_view key(m.name.GetString(), m.name.GetStringLength());
    // idx stays N when no name matches the key; the names are distinct, so at most one index can
    // match.
    size_t idx = N;
    for (size_t i = 0; i < N; ++i) {
      if (fields[i] == key) idx = i;
    }
    // Unknown keys are refused as they are met, so an unknown key is reported before any missing
    // field.
    if (idx == N) {
      return shape("unknown field `" + std::string(key) + "`, expected one of " + one_of(fields));
    }
    if (seen[idx]) return shape("duplicate field `" + std::string(key) + "`");
    seen[idx] = true;
    // The callback stores the value; its error stops the walk and is returned unchanged.
    VARNOLT_TRY(on_field(idx, m.value));
  }
  // Only the first `required` names are checked. For Signature (required 10), a missing "notes"
  // (index 9) fails, while a missing "cleanup_note" (index 11) is accepted.
  for (size_t i = 0; i < list.required; ++i) {
    if (!seen[i]) return shape("missing field `" + std::string(fields[i]) + "`");
  }
  return {};
}

// The order of each table must match the values array passed to read_enum alongside it, because
// matching is by position.
constexpr std::array<std::string_view, 3> kRegenerable = {"yes", "partly", "no"};
constexpr std::array<std::string_view, 3> kRisk = {"safe", "review", "keep"};

// Returns the value at the position where the string matched. Comparison is exact and
// case-sensitive, so "Yes" is an unknown variant.
template <typename E>
Result<E> read_enum(const Value& v, const std::array<std::string_view, 3>& names,
                    const std::array<E, 3>& values) {
  if (!v.IsString()) return invalid_type(v, "a string");
  std::string_view s(v.GetString(), v.GetStringLength());
  for (size_t i = 0; i < 3; ++i) {
    if (names[i] == s) return values[i];
  }
  return shape("unknown variant `" + std::string(s) + "`, expected one of " + one_of(names));
}

Result<MatchRules> read_match(const Value& v) {
  // All four lists are required, so each must appear even when empty, as the catalogue entries
  // write them with [].
  static constexpr FieldList<4> kFields = {{"path_suffix_globs", "folder_names", "file_extensions", "marker_files"}};
  MatchRules rules;
  // Pointers in the same order as kFields, so field index i fills the matching MatchRules list.
  std::array<std::vector<std::string>*, 4> targets = {
      &rules.path_suffix_globs, &rules.folder_names, &rules.file_extensions, &rules.marker_files};
  VARNOLT_TRY(read_record(v, "MatchRules", kFields, [&](size_t i, const Value& f) -> Status {
    VARNOLT_ASSIGN(*targets[i], read_strings(f));
    return {};
  }));
  return rules;
}

Result<Signature> read_signature(const Value& v) {
  // The owner's cleanup command and its note may be left out (or null).
  static constexpr FieldList<12> kFields = {
      {"id", "name", "vendor_or_app", "description", "kind", "match", "regenerable", "risk", "breaks_if_deleted",
       "notes", "cleanup_command", "cleanup_note"},
      10};
  Signature sig;
  VARNOLT_TRY(read_record(v, "Signature", kFields, [&](size_t i, const Value& f) -> Status {
    // The case numbers are the positions in kFields; reordering the names without renumbering the
    // cases would store values in the wrong members.
    switch (i) {
      case 0: { VARNOLT_ASSIGN(sig.id, read_string(f)); break; }
      case 1: { VARNOLT_ASSIGN(sig.name, read_string(f)); break; }
      case 2: { VARNOLT_ASSIGN(sig.vendor_or_app, read_string(f)); break; }
      case 3: { VARNOLT_ASSIGN(sig.description, read_string(f)); break; }
      case 4: { VARNOLT_ASSIGN(sig.kind, read_string(f)); break; }
      case 5: { VARNOLT_ASSIGN(sig.match, read_match(f)); break; }
      case 6: {
        VARNOLT_ASSIGN(sig.regenerable,
                       read_enum(f, kRegenerable,
                                 std::array{Regenerable::kYes, Regenerable::kPartly,
                                            Regenerable::kNo}));
        break;
      }
      case 7: {
        VARNOLT_ASSIGN(sig.risk,
                       read_enum(f, kRisk, std::array{Risk::kSafe, Risk::kReview, Risk::kKeep}));
        break;
      }
      case 8: { VARNOLT_ASSIGN(sig.breaks_if_deleted, read_string(f)); break; }
      case 9: { VARNOLT_ASSIGN(sig.notes, read_string(f)); break; }
      case 10: {
        VARNOLT_ASSIGN(sig.cleanup_command, read_optional_string(f));
        break;
      }
      case 11: {
        VARNOLT_ASSIGN(sig.cleanup_note, read_optional_string(f));
        break;
      }
    }
    return {};
  }));
  return sig;
}

// 1-based line and column of a byte offset, for the reader's syntax messages.
std::string position(std::string_view text, size_t offset) {
  size_t line = 1, col = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') { ++line; col = 1; } else { ++col; }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(col);
}

}  // namespace

Result<std::vector<Signature>> parse_catalogue_json(std::string_view json) {
  // The text is screened before rapidjson sees it; the check's own description becomes the
  // message.
  if (auto problem = check_json_text(json)) return shape("the catalogue is " + problem->describe(json));
  rapidjson::Document doc;
  // Encoding validation makes malformed UTF-8 a parse error. The iterative parser avoids
  // recursion, so deep nesting does not grow the call stack.
  doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (doc.HasParseError()) {
    return shape(std::string(rapidjson::GetParseError_En(doc.GetParseError())) + " at " +
                 position(json, doc.GetErrorOffset()));
  }
  // The top level must be an array; an object or scalar there fails before any entry is read.
  if (!doc.IsArray()) return invalid_type(doc, "a sequence");
  std::vector<Signature> out;
  // One output record per array element, so the final size is known in advance.
  out.reserve(doc.Size());
  for (const Value& item : doc.GetArray()) {
    VARNOLT_ASSIGN(Signature sig, read_signature(item));
    out.push_back(std::move(sig));
  }
  return out;
}

}  // namespace varnolt::signatures
