#include "auth/signature.hpp"

#include <memory>
#include <optional>

#include <openssl/err.h>

#include "auth/cose_key.hpp"
#include "auth/openssl_key.hpp"

namespace brisel::auth {

namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The OpenSSL key type and digest of each algorithm; Ed25519 hashes inside the signature scheme.
struct Scheme {
  const char* key_type;
  const EVP_MD* digest;
};

std::optional<Scheme> scheme_of(int algorithm) {
  switch (algorithm) {
    case cose_algorithm::es256: return Scheme{"EC", EVP_sha256()};
    case cose_algorithm::rs256: return Scheme{"RSA", EVP_sha256()};  // PKCS #1 v1.5 is OpenSSL's default padding
    case cose_algorithm::eddsa: return Scheme{"ED25519", nullptr};
    default: return std::nullopt;
  }
}

}  // namespace

Status verify_signature(std::span<const std::uint8_t> public_key_der, int algorithm,
                        std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) {
  struct ClearErrors {
    ~ClearErrors() { ERR_clear_error(); }
  } clear_errors;

  auto scheme = scheme_of(algorithm);
  if (!scheme) return brisel::error("this kind of passkey is not supported");
  Pkey key = public_key_of_der(public_key_der);
  // A stored key of another type than its algorithm says would be checked under the wrong rules.
  if (!key || !EVP_PKEY_is_a(key.get(), scheme->key_type)) return brisel::error("the stored passkey's public key is not valid");

  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, scheme->digest, nullptr, key.get()) != 1)
    return brisel::error("the signature cannot be checked");
  if (EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) != 1)
    return brisel::error("the signature does not verify");
  return {};
}

}  // namespace brisel::auth
