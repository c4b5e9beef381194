// ASCII (the common case) never reaches the platform's tables; a non-ASCII code point costs
// one table look-up.
#include "core/case_fold.h"

#include <algorithm>

#include "core/text.h"
#include "core/utf8.h"
#include "platform/unicode_case.h"

namespace varnolt {

std::string lower_utf8(std::string_view text) {
  std::string out;
  append_lower_utf8(out, text);
  return out;
}

void append_lower_utf8(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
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
}

int compare_lower_utf8(std::string_view a, std::string_view b) {
  auto slow = [&] { return lower_utf8(a).compare(lower_utf8(b)); };
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) return slow();
    x = static_cast<unsigned char>(ascii_lower(static_cast<char>(x)));
    y = static_cast<unsigned char>(ascii_lower(static_cast<char>(y)));
    if (x != y) return x < y ? -1 : 1;
  }
  // Equal so far: a non-ASCII tail may lower-case to a different length.
  for (std::string_view rest : {a.substr(n), b.substr(n)}) {
    for (char c : rest) {
      if (static_cast<unsigned char>(c) >= 0x80) return slow();
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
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
