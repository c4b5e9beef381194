// Saved searches: named rule sets kept in the local database (table search_presets), at
// most kSearchPresetLimit of them, newest first. A preset never holds a rule the compiler
// refuses. Each function takes the database slot's lock for its statements and the
// re-read together, inside one transaction, so a failure (including a damaged row met
// while re-reading) leaves the stored presets exactly as they were.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "search/query.h"
#include "store/database.h"

namespace varnolt::search {

inline constexpr size_t kMaxPresetNameChars = 64;

struct SearchPreset {
  std::string id;
  std::string name;
  std::string combinator;  // "and" or "or" once stored
  std::vector<ConditionInput> conditions;
  int64_t created_at_ms = 0;
  bool operator==(const SearchPreset&) const = default;
};

// Checks, in order: the id (identifier rule, "id is missing or malformed."), the trimmed
// name (1 to 64 characters; no control characters), the rules (compile_query), the
// database ("The local database is unavailable; search presets cannot be saved.",
// database kind). Stores the trimmed name, the normalised combinator and the rules as
// received, created at `preset.created_at_ms` or `now_ms` when that is below 1; an
// existing id is replaced. Keeps the newest presets only. Answers every preset.
Result<std::vector<SearchPreset>> save_preset(store::DatabaseSlot& database, const SearchPreset& preset,
                                              int64_t now_ms);
// Removes the preset with `id` (none is not an error) and answers every preset.
Result<std::vector<SearchPreset>> delete_preset(store::DatabaseSlot& database, std::string_view id);
// Every preset, newest first (created_at, then id, descending). A stored payload that
// cannot be read fails the whole listing with "The saved search preset '<name>' is
// unreadable: <reason>" (database kind).
Result<std::vector<SearchPreset>> list_presets(store::DatabaseSlot& database);

// The stored payload: {"combinator": ..., "conditions": [{"field", "operator", "value"
// [, "valueTo"]}, ...]}.
std::string encode_payload(std::string_view combinator, const std::vector<ConditionInput>& conditions);
struct PresetPayload {
  std::string combinator;  // normalised; "and" when the payload has none
  std::vector<ConditionInput> conditions;
};
// Fails with the reason (the text after "is unreadable: ") as an invalid-argument error.
Result<PresetPayload> decode_payload(std::string_view json);

}  // namespace varnolt::search
