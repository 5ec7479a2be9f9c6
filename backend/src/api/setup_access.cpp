/*
 * Decides whether a request came straight from this machine. Three signs must agree: a loopback
 * connection, no forwarding header, and a loopback name as the host.
 */
#include "api/setup_access.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "http/text_case.hpp"

namespace brisel::api {

namespace {

// Written in lower case and compared exactly, so header names must arrive in lower case. Presence
// alone counts, whatever the value.
constexpr std::array<std::string_view, 6> kForwardingHeaders = {"forwarded", "x-forwarded-for", "x-forwarded-host",
                                                                "x-forwarded-proto", "x-real-ip", "via"};
constexpr std::array<std::string_view, 3> kLoopbackNames = {"127.0.0.1", "localhost", "[::1]"};

// "localhost:8741" → "localhost"; "[::1]:8741" → "[::1]". The port was checked before routing.
std::string_view host_name(std::string_view host) {
  auto colon = host.rfind(':');
  // The bracket test is for an IPv6 address without a port: in "[::1]" the last colon is part of
  // the address, and cutting there would leave "[:".
  if (colon == std::string_view::npos || (host.front() == '[' && host.back() == ']')) return host;
  return host.substr(0, colon);
}

}  // namespace

bool is_local_request(const http::Request& request) {
  if (!request.from_loopback) return false;
  for (const auto& header : request.headers)
    if (std::find(kForwardingHeaders.begin(), kForwardingHeaders.end(), header.first) != kForwardingHeaders.end())
      return false;
  std::string_view host = request.header("host");
  // Without a Host header there is no name to compare, so the request counts as not local.
  if (host.empty()) return false;
  std::string_view name = host_name(host);
  return std::any_of(kLoopbackNames.begin(), kLoopbackNames.end(),
                     [&](std::string_view loopback) { return http::equals_ignoring_case(name, loopback); });
}

}  // namespace brisel::api
