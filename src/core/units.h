// Saturating arithmetic for sizes and counts (unsigned 64-bit: additions stop at the
// maximum, subtractions at 0) and the millisecond clock (signed, since 1970 UTC).
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace varnolt {

constexpr uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}
constexpr uint64_t sat_sub(uint64_t a, uint64_t b) { return a < b ? 0 : a - b; }

// Milliseconds since 1970-01-01 UTC; 0 when the clock reads earlier than that.
inline int64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

}  // namespace varnolt
