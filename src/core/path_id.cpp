/*
 * Writes a 64-bit value as 16 lower-case hex digits, keeping leading zeros (255 gives
 * "00000000000000ff").
 */
#include "core/path_id.h"

namespace varnolt {

void hex16_into(char* out, uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i) {
    out[i] = kDigits[v & 0xF];
    v >>= 4;
  }
}

std::string hex16(uint64_t v) {
  std::string out(16, '0');
  hex16_into(out.data(), v);
  return out;
}

}  // namespace varnolt
