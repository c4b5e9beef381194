#include "bridge/json_writer.h"

namespace varnolt::bridge {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  if (cp > 0x10FFFF) return 0;
  return n;
}

}  // namespace

std::string to_valid_utf8(std::string_view s) {
  size_t i = 0;
  // Fast path: most names are valid.
  while (i < s.size()) {
    size_t n = utf8_sequence_length(s, i);
    if (!n) break;
    i += n;
  }
  if (i == s.size()) return std::string(s);
  std::string out(s.substr(0, i));
  while (i < s.size()) {
    size_t n = utf8_sequence_length(s, i);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

JsonWriter& JsonWriter::str(std::string_view s) {
  std::string fixed;
  std::string_view text = s;
  for (unsigned char c : s) {
    if (c >= 0x80) {
      fixed = to_valid_utf8(s);
      text = fixed;
      break;
    }
  }
  w_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return *this;
}

JsonWriter& JsonWriter::str_list(std::string_view k, const std::vector<std::string>& items) {
  key(k).begin_array();
  for (const auto& s : items) str(s);
  return end_array();
}

std::string JsonWriter::quoted(std::string_view s) {
  JsonWriter w(s.size() + s.size() / 16 + 2);  // escapes are rare; big CSV answers come through here
  w.str(s);
  return w.take();
}

}  // namespace varnolt::bridge
