// The one UTF-8 decoder: validation for every writer of user-visible text (JSON answers,
// CSV), code-point decoding and encoding for the text rules (case folding, name checks).
// Names on disk are bytes; they are shown with U+FFFD where they are not valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace varnolt {

// Length of the valid UTF-8 sequence starting at s[i] (1 for ASCII), or 0 when it is not
// valid: a stray continuation byte, a truncated sequence, an overlong form, a surrogate or
// a value past U+10FFFF.
constexpr size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint32_t cp = 0;
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return n;
}

// Copies the sequence starting at s[i] to `out`, or U+FFFD where it is not valid (one
// byte consumed); advances `i` and returns the end of what was written (at most 4 bytes).
inline char* put_utf8_sequence(std::string_view s, size_t& i, char* out) {
  const size_t n = utf8_sequence_length(s, i);
  if (n) {
    std::memcpy(out, s.data() + i, n);
    i += n;
    return out + n;
  }
  std::memcpy(out, "\xEF\xBF\xBD", 3);
  ++i;
  return out + 3;
}

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point of the valid sequence at s[i], advancing `i` past it; where the bytes are
// not valid UTF-8 (utf8_sequence_length is 0), `invalid` is returned and one byte consumed,
// so decoding always moves forward.
constexpr char32_t decode_utf8(std::string_view s, size_t& i, char32_t invalid = kReplacementCharacter) {
  const size_t n = utf8_sequence_length(s, i);
  if (n == 0) {
    ++i;
    return invalid;
  }
  const auto c = static_cast<unsigned char>(s[i]);
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

// Appends the UTF-8 encoding of `cp` (at most U+10FFFF) to `out`.
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace varnolt
