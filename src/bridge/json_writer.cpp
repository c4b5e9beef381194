#include "bridge/json_writer.h"

#include <rapidjson/internal/dtoa.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/utf8.h"
#include "platform/memory.h"

namespace varnolt::bridge {
namespace {

// Per byte: 0 written as it stands; 'u' \u00XX; a letter its short escape; '"' and '\\'
// themselves escaped; 0x80 the start of a sequence that must be validated.
constexpr auto kClass = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  for (int c = 0x80; c < 0x100; ++c) t[c] = static_cast<char>(0x80);
  return t;
}();

constexpr char kHex[] = "0123456789ABCDEF";
// Input processed between two checks for room: each byte needs at most 6 output bytes.
constexpr size_t kChunk = 4096;
// Buffers this large ask for huge pages: first-touch faults dominate writing them otherwise.
constexpr size_t kHugeBuffer = size_t{4} << 20;
// Bytes the usable part of the buffer grows by at least, inside its reserved block.
constexpr size_t kGrowStep = size_t{256} << 10;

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

JsonWriter::JsonWriter(size_t reserve_bytes) {
  reserve(reserve_bytes);
}

void JsonWriter::reserve(size_t bytes) {
  if (bytes <= buffer_.capacity()) return;
  if (bytes >= kHugeBuffer) {
    // A fresh block, advised before its pages are first touched, then the text moved in.
    std::string bigger;
    bigger.reserve(bytes);
    platform::advise_huge_pages(bigger.data(), bigger.capacity());
    bigger.assign(buffer_.data(), len_);
    buffer_.swap(bigger);
  } else {
    buffer_.reserve(bytes);
  }
}

void JsonWriter::grow(size_t n) {
  if (len_ + n > buffer_.capacity()) reserve(std::max({buffer_.capacity() * 2, len_ + n, size_t{256}}));
  // The usable part grows a step at a time inside the reserved block: the zero fill of
  // resize() is the first touch of each page, and a generous estimate's unused tail is
  // never touched.
  buffer_.resize(std::min(buffer_.capacity(), std::max(len_ + n, buffer_.size() + kGrowStep)));
}

void JsonWriter::put(std::string_view s) {
  std::memcpy(room(s.size()), s.data(), s.size());
  len_ += s.size();
}

void JsonWriter::put_string(std::string_view s) {
  const auto* in = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  put('"');
  size_t i = 0;
  while (i < n) {
    const size_t end = std::min(n, i + kChunk);
    char* const start = room((end - i) * 6);
    char* o = start;
    while (i < end) {
      // The common case: a run of bytes written as they stand.
      size_t run = i;
      while (run < end && kClass[in[run]] == 0) ++run;
      std::memcpy(o, in + i, run - i);
      o += run - i;
      i = run;
      if (i == end) break;
      const unsigned char c = in[i];
      const char cls = kClass[c];
      if (c >= 0x80) {
        // A sequence may run past the chunk; it still fits: 6 bytes of room per input byte.
        o = put_utf8_sequence(s, i, o);
      } else if (cls == 'u') {
        std::memcpy(o, "\\u00", 4);
        o[4] = kHex[c >> 4];
        o[5] = kHex[c & 0xF];
        o += 6;
        ++i;
      } else {
        o[0] = '\\';
        o[1] = cls;
        o += 2;
        ++i;
      }
    }
    len_ += static_cast<size_t>(o - start);
  }
  put('"');
}

JsonWriter& JsonWriter::key(std::string_view k) {
  value_prefix();
  put_string(k);
  put(':');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::u64(uint64_t v) {
  value_prefix();
  char* o = room(20);
  len_ += static_cast<size_t>(std::to_chars(o, o + 20, v).ptr - o);
  return *this;
}

JsonWriter& JsonWriter::i64(int64_t v) {
  value_prefix();
  char* o = room(20);
  len_ += static_cast<size_t>(std::to_chars(o, o + 20, v).ptr - o);
  return *this;
}

JsonWriter& JsonWriter::f64(double v) {
  if (!std::isfinite(v)) return null();
  value_prefix();
  char* o = room(32);
  len_ += static_cast<size_t>(rapidjson::internal::dtoa(v, o) - o);
  return *this;
}

JsonWriter& JsonWriter::str_list(std::string_view k, const std::vector<std::string>& items) {
  key(k).begin_array();
  for (const auto& s : items) str(s);
  return end_array();
}

std::string JsonWriter::take() {
  buffer_.resize(len_);
  len_ = 0;
  has_value_.clear();
  after_key_ = false;
  return std::move(buffer_);
}

std::string JsonWriter::quoted(std::string_view s) {
  JsonWriter w(s.size() + s.size() / 16 + 2);  // escapes are rare; big CSV answers come through here
  w.str(s);
  return w.take();
}

}  // namespace varnolt::bridge
