// Path ids: 16 lower-case hex digits of the 64-bit FNV-1a hash of a path's UTF-8 bytes.
// Used as node ids, pinned-location ids and in path references.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnolt {

constexpr uint64_t kFnv1a64Start = 0xcbf29ce484222325ULL;

// `h` continues a hash: fnv1a64(b, fnv1a64(a)) == fnv1a64(a + b), so a child's id follows
// from its parent's hash and the bytes appended to the parent's path.
constexpr uint64_t fnv1a64(std::string_view bytes, uint64_t h = kFnv1a64Start) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Writes the 16 digits of `v` to out[0..15].
void hex16_into(char* out, uint64_t v);
std::string hex16(uint64_t v);
inline std::string path_id(std::string_view path) { return hex16(fnv1a64(path)); }

}  // namespace varnolt
