// OpenSSL objects owned by unique_ptrs, and public keys as DER SubjectPublicKeyInfo.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <openssl/evp.h>

namespace brisel::auth {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;

// Empty when OpenSSL cannot encode the key.
std::vector<std::uint8_t> der_of_public_key(EVP_PKEY* key);
// Null when the bytes are not one whole SubjectPublicKeyInfo.
Pkey public_key_of_der(std::span<const std::uint8_t> der);

}  // namespace brisel::auth
