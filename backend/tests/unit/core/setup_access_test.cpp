/*
 * Checks when is_local_request accepts a request as coming from this machine. Three things must
 * hold together: a loopback connection, a Host header with a loopback name, and no header left by
 * a proxy. A table of cases breaks one condition at a time, and a loop builds a request from each
 * case.
 */
#include "api/setup_access.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brisel::api {
namespace {

TEST(SetupAccess, OnlyLoopbackClientsByALoopbackNameWithoutAProxy) {
  struct Case {
    const char* label;
    bool from_loopback;
    std::vector<std::pair<std::string, std::string>> headers;
    bool local;
  };
  // The host is compared as a whole name, in any case and with or without a port: a public name
  // that merely begins with the loopback address is refused. A proxy on the same machine also
  // connects from loopback, hence the forwarding headers.
  const std::vector<Case> cases = {
      {"IPv4 loopback", true, {{"host", "127.0.0.1:8741"}}, true},
      {"name in capitals", true, {{"host", "LocalHost:8741"}}, true},
      {"IPv6 loopback", true, {{"host", "[::1]:8741"}}, true},
      {"service reached on port 80", true, {{"host", "localhost"}}, true},
      {"client on the network", false, {{"host", "127.0.0.1:8741"}}, false},
      {"public name", true, {{"host", "brisel.example.com"}}, false},
      {"name that starts like loopback", true, {{"host", "127.0.0.1.example.com:8741"}}, false},
      {"no host", true, {}, false},
      {"through a proxy (X-Forwarded-For)", true, {{"host", "127.0.0.1:8741"}, {"x-forwarded-for", "203.0.113.7"}}, false},
      {"through a proxy (Forwarded)", true, {{"host", "127.0.0.1:8741"}, {"forwarded", "for=203.0.113.7"}}, false},
      {"through a proxy (X-Real-IP)", true, {{"host", "localhost:8741"}, {"x-real-ip", "203.0.113.7"}}, false},
      {"through a proxy (X-Forwarded-Host)", true, {{"host", "localhost:8741"}, {"x-forwarded-host", "a.example"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    http::Request request;
    request.method = "POST";
    request.path = "/api/setup/complete";
    request.headers = c.headers;
    request.from_loopback = c.from_loopback;
    EXPECT_EQ(is_local_request(request), c.local);
  }
}

}  // namespace
}  // namespace brisel::api
