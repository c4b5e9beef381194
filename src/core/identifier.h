// The identifier rule for ids passed across the bridge (scan, report, preset, pin ids):
// 1 to 128 characters, each an ASCII letter, digit, '-' or '_'.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/text.h"

namespace varnolt {

constexpr bool is_valid_identifier(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

// The rule as a check of the argument `key`: invalid argument "<key> is missing or malformed.".
inline Status check_identifier(std::string_view key, std::string_view id) {
  if (!is_valid_identifier(id)) return Error::invalid(std::string(key) + " is missing or malformed.");
  return {};
}

}  // namespace varnolt
