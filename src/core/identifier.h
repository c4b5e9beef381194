// The identifier rule for ids passed across the bridge (scan, report, preset, pin ids):
// 1 to 128 characters, each an ASCII letter, digit, '-' or '_'.
#pragma once

#include <string_view>

namespace varnolt {

constexpr bool is_valid_identifier(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace varnolt
