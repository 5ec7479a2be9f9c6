// authenticatorData: the bytes the authenticator signs — the site's hash, the flags, the signature
// counter, and at registration the new credential with its public key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "auth/sha256.hpp"
#include "shell/result.hpp"

namespace brisel::auth {

namespace flag {
constexpr std::uint8_t user_present = 0x01;
constexpr std::uint8_t user_verified = 0x04;
constexpr std::uint8_t attested_credential = 0x40;
constexpr std::uint8_t extensions = 0x80;
}  // namespace flag

// Longer credential ids are refused by the WebAuthn rules; they would also bloat the passkeys table.
constexpr std::size_t kMaxCredentialIdBytes = 1023;

struct AttestedCredential {
  std::array<std::uint8_t, 16> aaguid{};
  std::vector<std::uint8_t> credential_id;
  std::vector<std::uint8_t> public_key_cose;  // one CBOR item, not yet understood
};

struct AuthenticatorData {
  Sha256 rp_id_hash{};
  std::uint8_t flags = 0;
  std::uint32_t sign_count = 0;
  std::optional<AttestedCredential> attested;  // present exactly when the AT flag is set

  bool has(std::uint8_t bit) const { return (flags & bit) != 0; }
};

// Reads the layout only; the caller decides which flags and hashes it expects.
Result<AuthenticatorData> parse_authenticator_data(std::span<const std::uint8_t> bytes);

}  // namespace brisel::auth
