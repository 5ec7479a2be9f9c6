// base64url without padding: every binary WebAuthn field travels in JSON this way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace brisel::auth {

std::string base64url_encode(std::span<const std::uint8_t> bytes);
// Refuses padding, characters outside the URL-safe alphabet, impossible lengths and non-zero
// trailing bits, so that each byte string has exactly one text.
Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

}  // namespace brisel::auth
