#include "bridge/json_writer.h"

#include "core/utf8.h"

namespace varnolt::bridge {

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
  // Validate in place: valid text (the common case, accented names included) is written
  // as it stands; only text with a bad sequence is copied with replacements.
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = utf8_sequence_length(s, i);
    if (!n) break;
    i += n;
  }
  if (i == s.size()) {
    w_.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    return *this;
  }
  const std::string fixed = to_valid_utf8(s);
  w_.String(fixed.data(), static_cast<rapidjson::SizeType>(fixed.size()));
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
