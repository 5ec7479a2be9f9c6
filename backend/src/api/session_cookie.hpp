// The cookie that keeps a browser signed in: a random token (only its hash is stored), HttpOnly,
// SameSite=Lax, and Secure whenever the public address is https.
#pragma once

#include <optional>
#include <string>

#include "http/message.hpp"

namespace brisel::api {

inline constexpr const char* kSessionCookie = "brisel_session";

// The token the request's Cookie header carries, if any.
std::optional<std::string> session_token(const http::Request& request);

// Set-Cookie values: the token for the session's life, or its removal.
std::string session_cookie(const std::string& token, bool secure);
std::string expired_session_cookie(bool secure);

}  // namespace brisel::api
