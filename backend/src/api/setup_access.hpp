// Setup is for whoever sits at the machine: it answers only requests that reach the service directly
// on loopback, by a loopback name, through no proxy (a proxy adds its forwarding headers).
#pragma once

#include "http/message.hpp"

namespace brisel::api {

bool is_local_request(const http::Request& request);

}  // namespace brisel::api
