/*
 * Reads the sign-in token out of a request's Cookie header and formats the Set-Cookie values that
 * set or remove it. Both formatters use the same name and path, because a browser replaces or
 * deletes a cookie only when these agree.
 */
#include "api/session_cookie.hpp"

#include <chrono>
#include <string_view>

#include <fmt/format.h>

#include "http/text_case.hpp"
#include "store/sign_in.hpp"

namespace brisel::api {

std::optional<std::string> session_token(const http::Request& request) {
  for (const auto& [name, value] : request.headers) {
    // The comparison is exact, so header names must already be in lower case here.
    if (name != "cookie") continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto end = rest.find(';');
      std::string_view pair = http::trim_spaces(rest.substr(0, end));
      // For "a=1; brisel_session=xyz" the first round takes "a=1" and leaves "
      // brisel_session=xyz"; the second finds no semicolon, takes the remainder and empties rest,
      // which ends the loop.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      const auto equals = pair.find('=');
      if (equals == std::string_view::npos || http::trim_spaces(pair.substr(0, equals)) != kSessionCookie) continue;
      std::string_view token = http::trim_spaces(pair.substr(equals + 1));
      // An empty value, as the removal cookie has, does not count as a token; the search goes on.
      if (!token.empty()) return std::string(token);
    }
  }
  return std::nullopt;
}

std::string session_cookie(const std::string& token, bool secure) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(store::kWebSessionLife).count();
  return fmt::format("{}={}; Path=/; Max-Age={}; HttpOnly; SameSite=Lax{}", kSessionCookie, token, seconds,
                     secure ? "; Secure" : "");
}

std::string expired_session_cookie(bool secure) {
  return fmt::format("{}=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax{}", kSessionCookie, secure ? "; Secure" : "");
}

}  // namespace brisel::api
