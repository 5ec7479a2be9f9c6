/*
 * Draws a random token, encodes it for a URL and pairs it with its hash. A token coming back from
 * a link must go through sign_in_token_hash to match the stored hash.
 */
#include "setup/sign_in_token.hpp"

#include <array>
#include <string>

#include <sodium.h>

#include "setup/digest.hpp"

namespace brisel::setup {

namespace {
constexpr std::size_t kTokenBytes = 32;
}

Result<SignInToken> new_sign_in_token() {
  // Can be called again at no risk: libsodium returns 1 when it is already initialised.
  if (sodium_init() < 0) return brisel::error("the random generator cannot be initialised");
  std::array<unsigned char, kTokenBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string text(sodium_base64_ENCODED_LEN(kTokenBytes, kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kVariant);
  // The encoded length counts a final NUL, 44 for 32 bytes; cutting to 43 keeps it out of the hash
  // and link.
  text.resize(std::char_traits<char>::length(text.c_str()));
  sodium_memzero(bytes.data(), bytes.size());
  std::string hash = sign_in_token_hash(text);
  return SignInToken{std::move(text), std::move(hash)};
}

std::string sign_in_token_hash(std::string_view token) { return sha256_hex(token); }

std::string sign_in_link(std::string_view origin, std::string_view token) {
  return std::string(origin) + "/auth/callback?token=" + std::string(token);
}

}  // namespace brisel::setup
