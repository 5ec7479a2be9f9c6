// Who may use the API. Before setup the service serves this machine alone, without signing in. Once
// set up, every route but /health, setup's and sign-in's needs a signed-in user, whoever sends it
// (the reverse proxy forwards the public address to loopback, so loopback proves nothing), and a
// user reaches only their own sessions and documents: anyone else's answer 404, as if absent.
#pragma once

#include <optional>

#include "api/app.hpp"

namespace brisel::api {

// The router's guard: fills request.user_id from the session cookie, or refuses the request.
std::optional<http::Response> check_access(App& app, http::Request& request);

// The signed-in user of a request whose guard has run, or a 401 answer.
std::optional<http::Response> require_user(const http::Request& request);

}  // namespace brisel::api
