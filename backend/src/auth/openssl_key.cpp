/*
 * Converts public keys to DER and back, measuring the size first when encoding.
 */
#include "auth/openssl_key.hpp"

#include <openssl/x509.h>

namespace brisel::auth {

std::vector<std::uint8_t> der_of_public_key(EVP_PKEY* key) {
  int size = i2d_PUBKEY(key, nullptr);
  if (size <= 0) return {};
  std::vector<std::uint8_t> der(static_cast<std::size_t>(size));
  unsigned char* out = der.data();
  if (i2d_PUBKEY(key, &out) != size) return {};
  return der;
}

Pkey public_key_of_der(std::span<const std::uint8_t> der) {
  const unsigned char* in = der.data();
  Pkey key(d2i_PUBKEY(nullptr, &in, static_cast<long>(der.size())));
  // d2i_PUBKEY moves in past what it read, so stopping short of the end means trailing bytes.
  if (key && in != der.data() + der.size()) return nullptr;
  return key;
}

}  // namespace brisel::auth
