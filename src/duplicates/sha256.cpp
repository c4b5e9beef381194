/*
 * Renders a digest as lower-case hexadecimal text, two digits per byte.
 */
#include "duplicates/sha256.h"

namespace varnolt::duplicates {

std::string to_hex(const Digest& d) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (size_t i = 0; i < d.size(); ++i) {
    // High nibble first: byte 0xA7 writes 'a' at 2i, then '7' at 2i+1.
    out[2 * i] = kDigits[d[i] >> 4];
    out[2 * i + 1] = kDigits[d[i] & 15];
  }
  return out;
}

}  // namespace varnolt::duplicates
