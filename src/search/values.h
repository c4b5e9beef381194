// Value parsers of the search rules (sizes, dates) and the fixed vocabularies the rules use:
// field and operator ids, the fields' operator lists and the extension groups. Pure
// functions over text; no state, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/text.h"

namespace varnolt::search {

enum class Field : uint8_t { kName, kExtension, kSize, kModified, kCreated, kCategory };

enum class Operator : uint8_t {
  kContains, kEquals, kNotEquals, kGreaterThan, kGreaterOrEqual, kLessThan, kLessOrEqual,
  kBetween, kRegex, kWildcard, kInGroup,
};

// "name", "extension", "size", "modified", "created", "category".
std::string_view field_id(Field f);
// "contains", "equals", "notEquals", ... (camelCase, as the capabilities answer them).
std::string_view operator_id(Operator op);

// Every field in the order the screen offers them.
std::span<const Field> all_fields();
// Every operator id in capability order (contains ... inGroup).
std::span<const Operator> all_operators();
// The operators a field offers, in the screen's order. `with_hidden` adds what the compiler
// also accepts without offering it (notEquals on size).
std::span<const Operator> field_operators(Field f, bool with_hidden = false);

// A field from its text, trimmed and lower-cased first ("ext", "modifiedat" and
// "createdat" are accepted aliases).
std::optional<Field> parse_field(std::string_view text);

struct ExtensionGroup {
  std::string_view id;
  std::string_view label;
  std::span<const std::string_view> extensions;  // lower case, no dot
};
std::span<const ExtensionGroup> extension_groups();
// A group by id; the text is trimmed and lower-cased first.
const ExtensionGroup* find_extension_group(std::string_view text);

// Leading/trailing ASCII whitespace removed; ASCII letters lower-cased (core/text.h).
using ::varnolt::ascii_lower;
using ::varnolt::trim;

// Largest byte count a size rule may name (2^54).
inline constexpr uint64_t kMaxSizeBytes = uint64_t{1} << 54;

// "100MB", "1.5 GB", "1,5 gib", "4096": a number (digits with "." or "," as the decimal
// point) and an optional binary unit (b, k/kb/kib ... t/tb/tib). Rounded to the nearest
// byte; nullopt when the text is not that shape or names more than kMaxSizeBytes.
std::optional<uint64_t> parse_size(std::string_view text);

// Milliseconds since 1970-01-01 UTC from either a signed integer of milliseconds (the
// form the front end sends) or "YYYY-MM-DD" optionally followed by " ", "T" or "t" and
// "HH:MM" (UTC, proleptic Gregorian). nullopt for anything else.
std::optional<int64_t> parse_date(std::string_view text);

}  // namespace varnolt::search
