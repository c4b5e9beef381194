// ASCII (the common case) never reaches the platform's tables; a non-ASCII code point costs
// one table look-up.
#include "core/case_fold.h"

#include "core/text.h"
#include "core/utf8.h"
#include "platform/unicode_case.h"

namespace varnolt {

std::string lower_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += ascii_lower(static_cast<char>(b));
      ++i;
      continue;
    }
    const size_t n = utf8_sequence_length(text, i);
    if (n == 0) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    append_utf8(out, platform::unicode_to_lower(decode_utf8(text, i)));
  }
  return out;
}

std::string lower_utf8_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t prev = 0;
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = decode_utf8(text, i);
    if (cp < 0x80) {
      out += ascii_lower(static_cast<char>(cp));
    } else if (cp == 0x0130) {
      // Capital I with dot above lower-cases to "i" plus a combining dot above.
      out += 'i';
      append_utf8(out, 0x0307);
    } else if (cp == 0x03A3) {
      // Capital sigma ends a word as final sigma: after a cased letter, before none.
      size_t j = i;
      const bool next_cased = j < text.size() && platform::unicode_is_cased(decode_utf8(text, j));
      append_utf8(out, platform::unicode_is_cased(prev) && !next_cased ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, platform::unicode_to_lower(cp));
    }
    prev = cp;
  }
  return out;
}

}  // namespace varnolt
