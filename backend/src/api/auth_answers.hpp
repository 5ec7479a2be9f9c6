// What the sign-in endpoints share: whether the browser reaches the public https address (its
// cookie is then Secure), who the client is for the rate limits, and signing a browser in.
#pragma once

#include <cstdint>
#include <string>

#include "api/app.hpp"

namespace brisel::api {

bool cookie_must_be_secure(const App& app, const http::Request& request);

// The address a request came from as the reverse proxy saw it ("local" straight from this machine).
std::string client_key(const http::Request& request);

// A new signed-in session for the user: 204 with its cookie.
http::Response sign_in_answer(App& app, const http::Request& request, std::int64_t user_id);

// 409 before setup: nobody can sign in yet.
http::Response not_set_up();

}  // namespace brisel::api
