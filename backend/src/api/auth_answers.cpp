/*
 * Supplies the steps that the sign-in handlers have in common. A successful sign-in creates a
 * token, stores its hash as a web session and hands the token itself to the browser in a cookie,
 * whose Secure flag depends on how the browser reached the service.
 */
#include "api/auth_answers.hpp"

#include <chrono>
#include <string_view>

#include "api/responses.hpp"
#include "api/session_cookie.hpp"
#include "api/setup_access.hpp"
#include "setup/sign_in_token.hpp"
#include "store/sign_in.hpp"

namespace brisel::api {

// All three must hold: setup is done, the public origin is https, and this request names the
// public host. A browser using a plain http local address would not reliably keep or return a
// Secure cookie.
bool cookie_must_be_secure(const App& app, const http::Request& request) {
  auto origin = app.public_site->origin();
  return origin && origin->rfind("https://", 0) == 0 && app.public_site->is_host(request.header("host"));
}

std::string client_key(const http::Request& request) {
  if (is_local_request(request)) return "local";
  // The proxy in front appends the address it was reached from: the last entry is the one it saw.
  std::string_view forwarded = request.header("x-forwarded-for");
  // With "a, b" this leaves " b", and the loop below trims it to "b".
  if (auto comma = forwarded.rfind(','); comma != std::string_view::npos) forwarded.remove_prefix(comma + 1);
  while (!forwarded.empty() && forwarded.front() == ' ') forwarded.remove_prefix(1);
  // Requests without a usable entry share the single key "unknown", and so one allowance.
  return forwarded.empty() ? "unknown" : std::string(forwarded);
}

http::Response sign_in_answer(App& app, const http::Request& request, std::int64_t user_id) {
  auto token = setup::new_sign_in_token();
  if (!token) return internal_error(token.error());
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  const auto now = std::chrono::system_clock::now();
  // The session is stored before the cookie is built, so a failed write never hands out a cookie
  // that matches nothing.
  if (auto st = store::add_web_session(**db, user_id, token->hash, now); !st) return internal_error(st.error());
  (void)store::forget_expired_sign_ins(**db, now);
  http::Response answer = http::Response::no_content();
  answer.set_header("Set-Cookie", session_cookie(token->token, cookie_must_be_secure(app, request)));
  return answer;
}

http::Response not_set_up() {
  return http::Response::error(409, "Signing in works once this server is set up");
}

}  // namespace brisel::api
