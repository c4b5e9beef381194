// Writing answers: a thin layer over RapidJSON's Writer. Keys are written in the order the
// caller writes them, which is the order the records document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/writer.h>

namespace varnolt::bridge {

class JsonWriter {
 public:
  // `reserve_bytes`: expected answer size; large answers (the tree, pages) pass an estimate
  // so the text grows without repeated copies.
  explicit JsonWriter(size_t reserve_bytes = 0) : out_{&text_}, w_(out_) { text_.reserve(reserve_bytes); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  JsonWriter& begin_object() { w_.StartObject(); return *this; }
  JsonWriter& end_object() { w_.EndObject(); return *this; }
  JsonWriter& begin_array() { w_.StartArray(); return *this; }
  JsonWriter& end_array() { w_.EndArray(); return *this; }
  JsonWriter& key(std::string_view k) { w_.Key(k.data(), static_cast<rapidjson::SizeType>(k.size())); return *this; }

  // Text that is not valid UTF-8 is written with U+FFFD replacements.
  JsonWriter& str(std::string_view s);
  JsonWriter& u64(uint64_t v) { w_.Uint64(v); return *this; }
  JsonWriter& i64(int64_t v) { w_.Int64(v); return *this; }
  JsonWriter& f64(double v) { w_.Double(v); return *this; }
  JsonWriter& boolean(bool v) { w_.Bool(v); return *this; }
  JsonWriter& null() { w_.Null(); return *this; }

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
  JsonWriter& raw(std::string_view json) {
    w_.RawValue(json.data(), json.size(), rapidjson::kObjectType);
    return *this;
  }

  // Moves the text out; the writer is finished afterwards.
  std::string take() { return std::move(text_); }
  // Convenience for a whole answer that is one string or null.
  static std::string quoted(std::string_view s);

 private:
  // RapidJSON output stream appending straight to the answer text.
  struct StringOut {
    using Ch = char;
    std::string* s;
    void Put(char c) { s->push_back(c); }
    void Flush() {}
  };
  std::string text_;
  StringOut out_;
  rapidjson::Writer<StringOut> w_;
};

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string to_valid_utf8(std::string_view s);

}  // namespace varnolt::bridge
