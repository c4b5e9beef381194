// BCrypt with a reusable hash object (BCRYPT_HASH_REUSABLE_FLAG): finishing resets the
// object, so reset() only has to drop a half-fed digest. The algorithm provider is opened
// once per process and shared (providers are safe to share between threads; hash objects
// are not).
#include <windows.h>

#include <bcrypt.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace varnolt::platform {

namespace {

BCRYPT_ALG_HANDLE provider() {
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_HASH_REUSABLE_FLAG))) {
      h = nullptr;
    }
    return h;
  }();
  return handle;
}

}  // namespace

struct Sha256::Impl {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool dirty = false;  // data fed since the last finish or reset
};

Sha256::Sha256() : impl_(new Impl) {
  BCRYPT_ALG_HANDLE alg = provider();
  if (!alg ||
      !BCRYPT_SUCCESS(::BCryptCreateHash(alg, &impl_->hash, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG))) {
    delete impl_;
    throw std::runtime_error("SHA-256 is not available from the crypto library");
  }
}

Sha256::~Sha256() {
  ::BCryptDestroyHash(impl_->hash);
  delete impl_;
}

void Sha256::reset() {
  if (!impl_->dirty) return;
  Sha256Digest discard{};
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(impl_->hash, discard.data(), static_cast<ULONG>(discard.size()), 0))) {
    throw std::runtime_error("SHA-256 init failed");
  }
  impl_->dirty = false;
}

void Sha256::update(const char* data, size_t length) {
  // BCryptHashData takes at most ULONG bytes per call.
  constexpr size_t kMaxChunk = 1u << 30;
  while (length) {
    const size_t n = length < kMaxChunk ? length : kMaxChunk;
    if (!BCRYPT_SUCCESS(::BCryptHashData(impl_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data)),
                                         static_cast<ULONG>(n), 0))) {
      throw std::runtime_error("SHA-256 update failed");
    }
    impl_->dirty = true;
    data += n;
    length -= n;
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest d{};
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(impl_->hash, d.data(), static_cast<ULONG>(d.size()), 0))) {
    throw std::runtime_error("SHA-256 final failed");
  }
  impl_->dirty = false;
  return d;
}

}  // namespace varnolt::platform
