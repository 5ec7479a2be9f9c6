// One-time sign-in tokens: the link carries the token, the database only its hash.
#pragma once

#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace brisel::setup {

struct SignInToken {
  std::string token;  // 32 random bytes, base64url without padding
  std::string hash;   // SHA-256 of the token's text, lower-case hex
};

// Fails only when the system's random source cannot be opened.
Result<SignInToken> new_sign_in_token();
std::string sign_in_token_hash(std::string_view token);

// "{origin}/auth/callback?token={token}"; base64url needs no escaping in a query.
std::string sign_in_link(std::string_view origin, std::string_view token);

}  // namespace brisel::setup
