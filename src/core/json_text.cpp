#include "core/json_text.h"

namespace varnolt {

namespace {

// The value of the four hex digits after "\u" at text[i] (i = the backslash), or -1.
long escape_value(std::string_view text, size_t i) {
  // A tail shorter than six bytes from the backslash gives -1, so a truncated escape is skipped
  // like a one-character one.
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  long v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    char c = text[k];
    int d = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return -1;
    // For example, the digits "dc00" give 0xDC00.
    v = v * 16 + d;
  }
  return v;
}

bool is_high_surrogate(long v) { return v >= 0xD800 && v <= 0xDBFF; }
bool is_low_surrogate(long v) { return v >= 0xDC00 && v <= 0xDFFF; }

}  // namespace

std::string JsonTextProblem::describe(std::string_view text) const {
  std::string at = "(at byte " + std::to_string(offset) + ")";
  if (kind == Kind::kTooDeep) {
    return "nested more than " + std::to_string(kMaxJsonDepth) + " levels deep " + at + ".";
  }
  std::string escape(text.substr(offset, 6));
  return "holding a lone surrogate escape `" + escape + "` " + at +
         "; texts must be whole Unicode characters.";
}

std::optional<JsonTextProblem> check_json_text(std::string_view text, size_t max_depth) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!in_string) {
      if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        if (++depth > max_depth) return JsonTextProblem{JsonTextProblem::Kind::kTooDeep, i};
      } else if ((c == ']' || c == '}') && depth > 0) {
        --depth;
      }
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\') {
      long v = escape_value(text, i);
      if (v < 0) {
        ++i;  // a one-character escape; a malformed one is the parser's to report
        continue;
      }
      if (is_low_surrogate(v)) return JsonTextProblem{JsonTextProblem::Kind::kLoneSurrogate, i};
      if (is_high_surrogate(v)) {
        // Nothing decodable at i + 6 gives -1, which is no low surrogate, so it is refused as
        // well.
        if (!is_low_surrogate(escape_value(text, i + 6))) {
          return JsonTextProblem{JsonTextProblem::Kind::kLoneSurrogate, i};
        }
        i += 6;  // the low half of the pair
      }
      // Together with the loop's ++i, this skips all six bytes of the escape, or twelve for a
      // pair.
      i += 5;
    }
  }
  return std::nullopt;
}

}  // namespace varnolt
