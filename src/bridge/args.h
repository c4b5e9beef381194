// Decoding of a call's named arguments, with the bridge's exact failure texts:
//   missing key      → dispatch failure "command <cmd> missing required key <key>" (no prefix)
//   wrong shape      → invalid argument "invalid args `<key>` for command `<cmd>`: <description>"
//   bad identifier   → invalid argument "<key> is missing or malformed."
// Descriptions read like "invalid type: string \"x\", expected u64" or
// "missing field `rootPath`". Records (request objects under one key) are read through
// RecordReader; a record that repeats a key is refused ("duplicate field `k`").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "core/error.h"
#include "core/json_keys.h"

namespace varnolt::bridge {

using JsonValue = rapidjson::Value;

// Describes a JSON value for an error text: `string "abc"`, `integer `5``, `null`, ...
std::string describe_value(const JsonValue& v);
// "invalid type: <value>, expected <expected>"
std::string invalid_type(const JsonValue& v, std::string_view expected);
// The first key that appears twice in an object, at any level (core/json_keys.h).
using ::varnolt::first_repeated_key;

class Args {
 public:
  Args(std::string command, const JsonValue& object) : command_(std::move(command)), obj_(object) {}

  const std::string& command() const { return command_; }
  // The value under `key`, or nullptr when absent.
  const JsonValue* find(std::string_view key) const;

  Error missing(std::string_view key) const;
  Error invalid(std::string_view key, std::string_view description) const;

  Result<const JsonValue*> required(std::string_view key) const;
  Result<std::string> string(std::string_view key) const;
  // Absent or null → nullopt.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<uint64_t> u64(std::string_view key) const;
  Result<std::optional<uint64_t>> optional_u64(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::vector<std::string>> string_list(std::string_view key) const;
  // A string obeying the identifier rule; "<key> is missing or malformed." otherwise.
  // An absent key is a decoding failure first (the missing-key text), a non-string the
  // invalid-args text.
  Result<std::string> identifier(std::string_view key) const;
  // The object under `key` (missing-key / "invalid type: ..., expected a map" failures).
  Result<const JsonValue*> object(std::string_view key) const;

 private:
  std::string command_;
  const JsonValue& obj_;
};

// Reads the fields of one request record (the object under an argument key). Every
// failure is reported as invalid args for that key, the way a strict record decoder does.
class RecordReader {
 public:
  // Fails when the key is missing, not an object, or the object repeats a key.
  static Result<RecordReader> open(const Args& args, std::string_view key);
  RecordReader(const Args& args, std::string key, const JsonValue& obj)
      : args_(&args), key_(std::move(key)), obj_(&obj) {}

  const JsonValue& object() const { return *obj_; }
  const JsonValue* find(std::string_view field) const;
  Error fail(std::string_view description) const { return args_->invalid(key_, description); }
  Error missing_field(std::string_view field) const;

  Result<std::string> string(std::string_view field) const;
  // A string field obeying the identifier rule (a record's "scanId"); missing, not a
  // string or malformed all fail as invalid argument "<field> is missing or malformed.".
  Result<std::string> identifier(std::string_view field) const;
  Result<std::optional<std::string>> optional_string(std::string_view field) const;
  Result<uint64_t> u64(std::string_view field) const;
  Result<std::optional<uint64_t>> optional_u64(std::string_view field) const;
  Result<std::optional<uint32_t>> optional_u32(std::string_view field) const;
  Result<std::optional<int64_t>> optional_i64(std::string_view field) const;
  Result<std::optional<double>> optional_f64(std::string_view field) const;
  Result<bool> boolean(std::string_view field) const;
  Result<std::optional<bool>> optional_bool(std::string_view field) const;
  Result<std::vector<std::string>> string_list(std::string_view field) const;
  Result<std::optional<std::vector<std::string>>> optional_string_list(std::string_view field) const;
  // A string that must be one of `variants` ("unknown variant `x`, expected one of `a`, `b`").
  Result<std::optional<std::string>> optional_enum(std::string_view field,
                                                   const std::vector<std::string_view>& variants) const;

 private:
  const Args* args_;
  std::string key_;
  const JsonValue* obj_;
};

}  // namespace varnolt::bridge
