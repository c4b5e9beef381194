// The digest is fetched once per object (EVP_MD_fetch) so resets do not repeat the
// provider lookup that EVP_sha256() implies on every init in OpenSSL 3.
#include <openssl/evp.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace varnolt::platform {

struct Sha256::Impl {
  EVP_MD* md = nullptr;
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : impl_(new Impl) {
  impl_->md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  impl_->ctx = EVP_MD_CTX_new();
  if (!impl_->md || !impl_->ctx) {
    EVP_MD_free(impl_->md);
    EVP_MD_CTX_free(impl_->ctx);
    delete impl_;
    throw std::runtime_error("SHA-256 is not available from the crypto library");
  }
  reset();
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(impl_->ctx);
  EVP_MD_free(impl_->md);
  delete impl_;
}

void Sha256::reset() {
  if (EVP_DigestInit_ex2(impl_->ctx, impl_->md, nullptr) != 1) throw std::runtime_error("SHA-256 init failed");
}

void Sha256::update(const char* data, size_t length) {
  if (length && EVP_DigestUpdate(impl_->ctx, data, length) != 1) throw std::runtime_error("SHA-256 update failed");
}

Sha256Digest Sha256::finish() {
  Sha256Digest d{};
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, d.data(), &n) != 1 || n != d.size()) {
    throw std::runtime_error("SHA-256 final failed");
  }
  return d;
}

}  // namespace varnolt::platform
