// The search query model and its compiler: rule texts as received (ConditionInput, also
// the shape a saved preset stores) become typed, pre-parsed conditions (CompiledQuery)
// that the engine evaluates without further parsing. The compiler reports the first bad
// rule with its user sentence (invalid-argument errors) and builds nothing else.
// Threading: a CompiledQuery is immutable; its patterns may be matched from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "search/values.h"

namespace re2 {
class RE2;
}

namespace varnolt::search {

inline constexpr size_t kMaxConditions = 24;
inline constexpr size_t kMaxValueBytes = 512;
inline constexpr size_t kMaxPatternBytes = 256;

// One rule exactly as the caller sent it.
struct ConditionInput {
  std::string field;
  std::string op;
  std::string value;
  std::optional<std::string> value_to;  // only for a date range
  bool operator==(const ConditionInput&) const = default;
};

enum class Combinator : uint8_t { kAnd, kOr };

// "and"/"all" → AND, "or"/"any" → OR (trimmed, any case); otherwise
// "The filter combination must be 'and' or 'or'.".
Result<Combinator> parse_combinator(std::string_view text);
// "and" or "or".
std::string_view combinator_id(Combinator c);

// A rule with its value parsed for its field and operator. Which member is meaningful:
//   size                      → bytes
//   modified/created          → from_ms (single instant) or [from_ms, to_ms] for between
//   name/category text ops    → text (lower-cased)
//   extension equals/notEquals/contains → text (lower-cased, leading dots removed)
//   extension inGroup         → extensions (the group's list)
//   name regex/wildcard       → pattern (case-insensitive)
struct CompiledCondition {
  Field field = Field::kName;
  Operator op = Operator::kEquals;
  uint64_t bytes = 0;
  int64_t from_ms = 0;
  int64_t to_ms = 0;
  std::string text;
  std::span<const std::string_view> extensions;
  std::shared_ptr<const re2::RE2> pattern;
};

struct CompiledQuery {
  Combinator combinator = Combinator::kAnd;
  std::vector<CompiledCondition> conditions;
  // True when some rule needs a file's category (only then is it computed).
  bool needs_category = false;
};

// Compiles the combinator and then each rule in order; the first failure is returned.
Result<CompiledQuery> compile_query(std::string_view combinator, const std::vector<ConditionInput>& conditions);

// A case-insensitive pattern (dot matches any character, newlines included). Fails with
// "The pattern is too long." above kMaxPatternBytes, or "That regular expression is not
// valid: <engine's explanation>". The engine matches in linear time whatever the pattern.
Result<std::shared_ptr<const re2::RE2>> compile_pattern(std::string_view pattern);

// "^" + translation + "$": "*" any run of characters, "?" exactly one, everything else
// literal.
std::string wildcard_to_regex(std::string_view wildcard);

}  // namespace varnolt::search
