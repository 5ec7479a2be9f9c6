/*
 * Guards requests in two modes, told apart by whether the public site has an origin yet. With an
 * origin, the session cookie is resolved first and the user's id put into the request, even on
 * open routes. Open routes then pass, and the remaining ones need that id and, where the path
 * names a session or document, ownership of it. A store failure on the way answers as an internal
 * error instead of letting the request through.
 */
#include "api/access.hpp"

#include <chrono>
#include <string_view>

#include "api/responses.hpp"
#include "api/session_cookie.hpp"
#include "api/setup_access.hpp"
#include "setup/sign_in_token.hpp"
#include "store/ownership.hpp"
#include "store/sign_in.hpp"

namespace brisel::api {

namespace {

// substr clamps its count, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Routes open to everyone: they are how one signs in or sets up, and each applies its own rule.
bool is_open_route(std::string_view path) {
  return path == "/health" || starts_with(path, "/api/auth/") || starts_with(path, "/api/setup/");
}

Result<std::optional<std::int64_t>> signed_in_user(App& app, const http::Request& request) {
  auto token = session_token(request);
  // No cookie is an empty success, not an error: the caller turns an error into an internal error,
  // and an empty result into a 401 on guarded routes only.
  if (!token) return std::optional<std::int64_t>();
  auto db = app.store.connection();
  if (!db) return brisel::error(db.error());
  return store::web_session_user(**db, setup::sign_in_token_hash(*token), std::chrono::system_clock::now());
}

// Someone else's session or document answers as an unknown one does.
std::optional<http::Response> check_owner(App& app, const http::Request& request, std::int64_t user_id) {
  const std::string* id = request.param("id");
  if (!id) return std::nullopt;
  const bool session = starts_with(request.path, "/api/sessions/");
  const bool document = starts_with(request.path, "/api/documents/");
  if (!session && !document) return std::nullopt;
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto owned = session ? store::owns_session(**db, *id, user_id) : store::owns_document(**db, *id, user_id);
  if (!owned) return internal_error(owned.error());
  if (!*owned) return not_found(session ? "Session" : "Document");
  return std::nullopt;
}

}  // namespace

std::optional<http::Response> check_access(App& app, http::Request& request) {
  const bool configured = app.public_site->origin().has_value();
  if (configured) {
    auto user = signed_in_user(app, request);
    if (!user) return internal_error(user.error());
    request.user_id = *user;
  }
  // This must come after the user is filled in: /api/auth/me is an open route, yet it reads
  // request.user_id.
  if (is_open_route(request.path)) return std::nullopt;
  if (!configured) {
    if (is_local_request(request)) return std::nullopt;
    return http::Response::error(403, "This service answers only on this machine until it is set up");
  }
  if (auto refusal = require_user(request)) return refusal;
  return check_owner(app, request, *request.user_id);
}

std::optional<http::Response> require_user(const http::Request& request) {
  if (request.user_id) return std::nullopt;
  return http::Response::error(401, "Sign in first");
}

}  // namespace brisel::api
