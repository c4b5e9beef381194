// SHA-256 through OpenSSL's EVP interface (hardware SHA extensions when the CPU has them).
// One Sha256 object is reused for many digests; it is not thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace varnolt::duplicates {

using Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void reset();
  void update(const char* data, size_t length);
  Digest finish();  // the digest of everything since reset(); call reset() before reuse

 private:
  struct Impl;
  Impl* impl_;
};

// 64 lower-case hexadecimal digits.
std::string to_hex(const Digest& d);

}  // namespace varnolt::duplicates
