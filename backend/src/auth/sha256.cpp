/*
 * Hashes in one call; the text overload views its characters as bytes and forwards to the span
 * one.
 */
#include "auth/sha256.hpp"

#include <openssl/sha.h>

namespace brisel::auth {

Sha256 sha256(std::span<const std::uint8_t> bytes) {
  Sha256 digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  return digest;
}

Sha256 sha256(std::string_view text) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace brisel::auth
