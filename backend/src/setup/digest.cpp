/*
 * Hashes bytes or draws random ones with libsodium and passes the raw result through one shared
 * hex conversion.
 */
#include "setup/digest.hpp"

#include <array>
#include <vector>

#include <sodium.h>

namespace brisel::setup {

namespace {

std::string hex(const unsigned char* bytes, std::size_t size) {
  // sodium_bin2hex also writes a terminating NUL, so 32 bytes need 65 characters, and pop_back
  // leaves 64.
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.pop_back();
  return text;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex(digest.data(), digest.size());
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  randombytes_buf(buffer.data(), buffer.size());
  return hex(buffer.data(), buffer.size());
}

}  // namespace brisel::setup
