// SHA-256 and random bytes (libsodium) as lower-case hex.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brisel::setup {

std::string sha256_hex(std::string_view bytes);
// sodium_init() must have succeeded.
std::string random_hex(std::size_t bytes);

}  // namespace brisel::setup
