// SHA-256 of a byte string, as WebAuthn hashes the relying party id and clientDataJSON.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace brisel::auth {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::span<const std::uint8_t> bytes);
Sha256 sha256(std::string_view text);

}  // namespace brisel::auth
