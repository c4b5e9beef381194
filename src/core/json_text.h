// A linear pre-check of JSON text that comes from outside the process, run before a parser
// builds a document from it. It bounds the nesting depth, so no parse or walk over the
// document can exhaust a thread's stack, and it refuses \u escapes that do not form whole
// characters (a lone surrogate would become bytes that are not UTF-8). Anything else that
// is malformed is left to the parser, which reports it with its own description.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnolt {

// Arrays and objects nest at most this deep in any JSON the program reads.
inline constexpr size_t kMaxJsonDepth = 128;

struct JsonTextProblem {
  enum class Kind { kTooDeep, kLoneSurrogate };
  Kind kind;
  size_t offset;  // byte offset of the opening bracket or of the escape's backslash

  // A phrase that follows "... is " / "... are ":
  // "nested more than 128 levels deep (at byte 128)." or
  // "holding a lone surrogate escape `\udc00` (at byte 9); texts must be whole Unicode characters."
  std::string describe(std::string_view text) const;
};

std::optional<JsonTextProblem> check_json_text(std::string_view text, size_t max_depth = kMaxJsonDepth);

}  // namespace varnolt
