// SHA-256 from the system's crypto library (OpenSSL EVP on Linux, with the CPU's SHA
// extensions; BCrypt on Windows). One Sha256 object is reused for many digests; it is not
// thread-safe. Construction throws std::runtime_error when the algorithm is unavailable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace varnolt::platform {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void reset();
  void update(const char* data, size_t length);
  Sha256Digest finish();  // the digest of everything since reset(); call reset() before reuse

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace varnolt::platform
