// Checks a passkey's signature with the public key kept at registration.
#pragma once

#include <cstdint>
#include <span>

#include "shell/result.hpp"

namespace brisel::auth {

// `algorithm` is the COSE number stored with the key; ES256 signatures are DER, as WebAuthn sends them.
Status verify_signature(std::span<const std::uint8_t> public_key_der, int algorithm,
                        std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature);

}  // namespace brisel::auth
