// Writing answers. Keys are written in the order the caller writes them, which is the order
// the records document. The writer appends straight into one growing buffer: a tree answer
// is tens of MiB, so it must not pay per character for bounds checks or per value for
// allocations. Text that is not valid UTF-8 is written with U+FFFD replacements; control
// characters, quotes and backslashes are escaped; everything else is written as it stands.
// Threading: one writer per answer, used from one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt::bridge {

class JsonWriter {
 public:
  // `reserve_bytes`: expected answer size; large answers (the tree, pages) pass an estimate
  // so the text grows without repeated copies.
  explicit JsonWriter(size_t reserve_bytes = 0);
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  JsonWriter& key(std::string_view k);

  JsonWriter& str(std::string_view s) {
    value_prefix();
    put_string(s);
    return *this;
  }
  JsonWriter& u64(uint64_t v);
  JsonWriter& i64(int64_t v);
  // Shortest text that reads back as the same double; NaN and infinities are written as null.
  JsonWriter& f64(double v);
  JsonWriter& boolean(bool v) { return literal(v ? std::string_view("true") : std::string_view("false")); }
  JsonWriter& null() { return literal("null"); }

  JsonWriter& str(std::string_view k, std::string_view s) { return key(k).str(s); }
  JsonWriter& u64(std::string_view k, uint64_t v) { return key(k).u64(v); }
  JsonWriter& i64(std::string_view k, int64_t v) { return key(k).i64(v); }
  JsonWriter& f64(std::string_view k, double v) { return key(k).f64(v); }
  JsonWriter& boolean(std::string_view k, bool v) { return key(k).boolean(v); }
  JsonWriter& null(std::string_view k) { return key(k).null(); }
  JsonWriter& opt_str(std::string_view k, const std::optional<std::string>& s) {
    return s ? str(k, *s) : null(k);
  }
  JsonWriter& opt_u64(std::string_view k, const std::optional<uint64_t>& v) { return v ? u64(k, *v) : null(k); }
  JsonWriter& opt_i64(std::string_view k, const std::optional<int64_t>& v) { return v ? i64(k, *v) : null(k); }
  JsonWriter& opt_f64(std::string_view k, const std::optional<double>& v) { return v ? f64(k, *v) : null(k); }
  JsonWriter& str_list(std::string_view k, const std::vector<std::string>& items);
  // Inserts already-serialised JSON as one value.
  JsonWriter& raw(std::string_view json) { return literal(json); }

  // Moves the text out; the writer is finished afterwards.
  std::string take();
  // Convenience for a whole answer that is one string or null.
  static std::string quoted(std::string_view s);

 private:
  // A comma before every value or key but the first of its container; nothing after a key.
  void value_prefix() {
    if (after_key_) {
      after_key_ = false;
    } else if (!has_value_.empty()) {
      if (has_value_.back()) put(',');
      has_value_.back() = 1;
    }
  }
  JsonWriter& open(char c) {
    value_prefix();
    has_value_.push_back(0);
    put(c);
    return *this;
  }
  JsonWriter& close(char c) {
    if (!has_value_.empty()) has_value_.pop_back();
    put(c);
    return *this;
  }
  JsonWriter& literal(std::string_view text) {
    value_prefix();
    put(text);
    return *this;
  }
  // Room for `n` more bytes at the end of the text; the pointer is valid until the next call.
  char* room(size_t n) {
    if (buffer_.size() - len_ < n) grow(n);
    return buffer_.data() + len_;
  }
  void put(char c) {
    *room(1) = c;
    ++len_;
  }
  void put(std::string_view s);
  void put_string(std::string_view s);  // quoted, escaped, invalid UTF-8 replaced
  void grow(size_t n);
  void reserve(size_t bytes);

  std::string buffer_;  // the text is its first len_ bytes; size() is the part usable so far
  size_t len_ = 0;
  std::vector<uint8_t> has_value_;  // per open container: whether it holds a value yet
  bool after_key_ = false;
};

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string to_valid_utf8(std::string_view s);

}  // namespace varnolt::bridge
