// Signing in by e-mail link, who is signed in, and signing out.
#include <chrono>

#include "api/access.hpp"
#include "api/app.hpp"
#include "api/auth_answers.hpp"
#include "api/responses.hpp"
#include "api/session_cookie.hpp"
#include "setup/mail_sender.hpp"
#include "setup/sign_in_mail.hpp"
#include "setup/sign_in_token.hpp"
#include "setup/text_rules.hpp"
#include "shell/log.hpp"
#include "http/text_case.hpp"
#include "store/server_setup.hpp"
#include "store/sign_in.hpp"
#include "store/users.hpp"

namespace brisel::api {

namespace {

constexpr std::string_view kLogTarget = "brisel_server::auth";
// Sign-in bodies hold one short member, so the POST routes below take 16 KiB at most.
constexpr std::size_t kMaxAuthBody = 16 * 1024;

http::Response too_many() {
  return http::Response::error(429, "Too many sign-in links were asked for. Wait a few minutes and try again.");
}

// The mail leaves on the outbox's thread; whether the address is a user's shows neither in the
// answer nor in its time.
http::Response request_link(App& app, const http::Request& request) {
  auto body = json_object(request);
  if (!body) return unprocessable(body.error());
  auto email = string_member(*body, "email");
  if (!email) return unprocessable(email.error());
  const std::string address = std::string(http::trim_spaces(*email));
  if (!setup::is_email_address(address)) return unprocessable("email: an e-mail address is expected");

  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto settings = store::read_sign_in_settings(**db);
  if (!settings) return internal_error(settings.error());
  if (!*settings) return not_set_up();

  // The limits measure elapsed time, so they use the steady clock, which clock adjustments don't
  // move; the token's expiry below is stored and needs the system clock.
  const auto now = std::chrono::steady_clock::now();
  // Both limits run before the user lookup, so an unknown address uses them up just as a known one
  // does and a 429 tells nothing about it. The client's comes first: once it refuses, the
  // address's own allowance is left untouched.
  if (!app.sign_in.links_per_client.allow(client_key(request), now)) return too_many();
  // Lower-cased, so that Anna@ and anna@ at one domain share a single allowance.
  if (!app.sign_in.links_per_address.allow(http::to_lower_ascii(address), now)) return too_many();

  auto user = store::find_active_user(**db, address);
  if (!user) return internal_error(user.error());
  // The same 204 as at the end of the function, so the answer doesn't tell an unknown address from
  // a known one.
  if (!*user) return http::Response::no_content();
  auto token = setup::new_sign_in_token();
  if (!token) return internal_error(token.error());
  const auto expires = std::chrono::system_clock::now() + store::kSignInTokenLife;
  // The store gets only the hash; the token itself leaves in the mail. The row is written before
  // the mail is queued, so a link that arrives can already be redeemed.
  if (auto st = store::add_sign_in_token(**db, (*user)->id, token->hash, expires); !st) return internal_error(st.error());

  // The link starts with the origin saved at setup, not with the request's Host header, so a
  // request can't choose where the mailed link leads.
  auto mail = setup::sign_in_mail((*user)->email, setup::sign_in_link((*settings)->address.origin(), token->token));
  // The task runs on another thread and may outlive this call, so it owns a copy of the SMTP
  // settings and the mail itself. Capturing references to these locals would leave them dangling.
  bool queued = app.sign_in.outbox.post([smtp = (*settings)->smtp, mail = std::move(mail)] {
    if (auto sent = setup::send_mail(smtp, mail); !sent)
      log::warn(kLogTarget, "A sign-in link could not be sent: {}", sent.error());
  });
  // A full outbox is only logged. Reporting it to the client would reveal that the address belongs
  // to a user.
  if (!queued) log::warn(kLogTarget, "A sign-in link was not sent: too many mails are waiting");
  return http::Response::no_content();
}

// Exchanges a link's token for a browser session. The token is hashed before the lookup because
// request_link stored only its hash; an empty result covers unknown, used and expired links alike,
// and sign_in_answer then issues a separate token for the cookie.
http::Response verify_link(App& app, const http::Request& request) {
  auto body = json_object(request);
  if (!body) return http::Response::error(400, body.error());
  auto token = string_member(*body, "token");
  if (!token || token->empty()) return http::Response::error(400, "token: the sign-in link carries no token");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto user = store::use_sign_in_token(**db, setup::sign_in_token_hash(*token), std::chrono::system_clock::now());
  if (!user) return internal_error(user.error());
  if (!*user) return http::Response::error(401, "This sign-in link is invalid, was used already or has expired");
  return sign_in_answer(app, request, **user);
}

// The guard lets everything under /api/auth/ through without a user, so this handler has to ask
// for one itself before it dereferences user_id.
http::Response me(App& app, const http::Request& request) {
  if (auto refusal = require_user(request)) return *refusal;
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto user = store::find_user_by_id(**db, *request.user_id);
  if (!user) return internal_error(user.error());
  // The session can name a user the store no longer finds; that reads as not signed in.
  if (!*user) return http::Response::error(401, "Sign in first");
  return http::Response::json(200, {{"id", (*user)->id}, {"email", (*user)->email}, {"role", (*user)->role}});
}

// Signs this browser out, whether or not it was signed in.
http::Response logout(App& app, const http::Request& request) {
  if (auto token = session_token(request)) {
    auto db = app.store.connection();
    if (!db) return internal_error(db.error());
    // If the row can't be removed, the function returns before expiring the cookie, so the browser
    // keeps it and can sign out again.
    if (auto st = store::remove_web_session(**db, setup::sign_in_token_hash(*token)); !st) return internal_error(st.error());
  }
  http::Response answer = http::Response::no_content();
  answer.set_header("Set-Cookie", expired_session_cookie(cookie_must_be_secure(app, request)));
  return answer;
}

}  // namespace

// The handlers hold the App by reference, so it must outlive the router.
void add_auth_routes(http::Router& router, App& app) {
  const http::RouteOptions small{kMaxAuthBody};
  router.add("POST", "/api/auth/magic-link/request", [&app](http::Request& r) { return request_link(app, r); }, small);
  router.add("POST", "/api/auth/magic-link/verify", [&app](http::Request& r) { return verify_link(app, r); }, small);
  router.add("GET", "/api/auth/me", [&app](http::Request& r) { return me(app, r); });
  router.add("POST", "/api/auth/logout", [&app](http::Request& r) { return logout(app, r); }, small);
}

}  // namespace brisel::api
