/*
 * Checks how a request is screened by its Host and Origin headers before it reaches the router,
 * and which headers are added to every kind of answer afterwards. Requests are built by hand and
 * passed to screen_request with a fixed set of rules. The context it returns either holds a ready
 * answer, a refusal or a preflight reply, or lets the request pass. It also names the origin that
 * add_common_headers should allow, so the two functions are used in that order.
 */
#include "http/request_context.hpp"

#include <gtest/gtest.h>

namespace brisel::http {
namespace {

// In order: the accepted Host values, the origins that are granted CORS headers, and the service's
// own origin, which may change state but gets no CORS headers.
const ContextRules kRules{{"127.0.0.1:8741", "localhost:8741", "[::1]:8741"},
                          {"http://localhost:5173", "brisel://localhost"},
                          {"http://127.0.0.1:8741"},
                          nullptr};

// Headers are a list of pairs rather than a map so that a case can repeat a name, as "two hosts"
// does. Names are given in lower case. The path is the same for all the cases, which differ in
// method and headers.
Request request_with(std::string method, std::vector<std::pair<std::string, std::string>> headers) {
  Request request;
  request.method = std::move(method);
  request.path = "/api/sessions";
  request.headers = std::move(headers);
  return request;
}

// Returns the first header whose name matches exactly, case included. An absent header and an
// empty one both give "", so the checks against "" below accept either.
std::string header_of(const Response& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return "";
}

TEST(RequestContext, ScreensHostAndOrigin) {
  struct Case {
    const char* label;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned refused;  // 0: passes to the router
    std::string cors_origin;
  };
  const std::vector<Case> cases = {
      {"listed host", "GET", {{"host", "127.0.0.1:8741"}}, 0, ""},
      {"host compared without case", "GET", {{"host", "LocalHost:8741"}}, 0, ""},
      {"IPv6 loopback", "GET", {{"host", "[::1]:8741"}}, 0, ""},
      {"rebound name", "GET", {{"host", "attacker.example:8741"}}, 421, ""},
      {"other port", "GET", {{"host", "127.0.0.1:8742"}}, 421, ""},
      {"no port", "GET", {{"host", "localhost"}}, 421, ""},
      {"no host", "GET", {}, 400, ""},
      {"two hosts", "GET", {{"host", "127.0.0.1:8741"}, {"host", "evil.example"}}, 400, ""},
      {"foreign origin may read nothing but may ask", "GET",
       {{"host", "127.0.0.1:8741"}, {"origin", "https://evil.example"}}, 0, ""},
      {"foreign origin may not change state", "POST",
       {{"host", "127.0.0.1:8741"}, {"origin", "https://evil.example"}}, 403, ""},
      {"nor delete", "DELETE", {{"host", "127.0.0.1:8741"}, {"origin", "http://localhost:5174"}}, 403, ""},
      {"null origin", "PUT", {{"host", "127.0.0.1:8741"}, {"origin", "null"}}, 403, ""},
      {"listed CORS origin", "PATCH", {{"host", "127.0.0.1:8741"}, {"origin", "http://localhost:5173"}}, 0,
       "http://localhost:5173"},
      {"CORS origin named as listed", "POST", {{"host", "127.0.0.1:8741"}, {"origin", "BRISEL://LOCALHOST"}}, 0,
       "brisel://localhost"},
      {"same origin gets no CORS headers", "POST",
       {{"host", "127.0.0.1:8741"}, {"origin", "http://127.0.0.1:8741"}}, 0, ""},
      {"no origin (not a browser)", "POST", {{"host", "127.0.0.1:8741"}}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto context = screen_request(kRules, request_with(c.method, c.headers));
    EXPECT_EQ(context.answer ? context.answer->status : 0u, c.refused);
    EXPECT_EQ(context.cors_origin, c.cors_origin);
  }
}

// Once set up, the public address the proxy forwards is the service's own too: before, it is not.
TEST(RequestContext, PublicAddressOnceSetUp) {
  // The test and the rules share this object, so the address set later takes effect on the next
  // screening without new rules.
  auto site = std::make_shared<PublicSite>();
  ContextRules rules = kRules;
  rules.public_site = site;
  // Gives the status of the ready answer, or 0 when the request passes, as in the table above.
  auto status = [&](std::string method, std::vector<std::pair<std::string, std::string>> headers) {
    auto context = screen_request(rules, request_with(std::move(method), std::move(headers)));
    return context.answer ? context.answer->status : 0u;
  };
  const std::vector<std::pair<std::string, std::string>> from_public = {{"host", "brisel.example"},
                                                                       {"origin", "https://brisel.example"}};
  // Has to run before set: the same request passes afterwards, which shows that the address alone
  // makes the difference.
  EXPECT_EQ(status("POST", from_public), 421u);

  site->set("https://brisel.example");
  EXPECT_EQ(status("POST", from_public), 0u);
  EXPECT_EQ(status("POST", {{"host", "BRISEL.example"}, {"origin", "https://Brisel.Example"}}), 0u);
  // The public address has no port, so a Host with port 8443 is another host and gets 421.
  EXPECT_EQ(status("GET", {{"host", "brisel.example:8443"}}), 421u);
  // The host matches here but the scheme does not. An origin is compared with its scheme, so the
  // request gets 403 rather than 421.
  EXPECT_EQ(status("POST", {{"host", "brisel.example"}, {"origin", "http://brisel.example"}}), 403u);
  EXPECT_EQ(status("POST", {{"host", "brisel.example"}, {"origin", "https://evil.example"}}), 403u);
  EXPECT_EQ(status("GET", {{"host", "evil.example"}}), 421u);
}

TEST(RequestContext, Preflight) {
  auto allowed = screen_request(kRules, request_with("OPTIONS", {{"host", "localhost:8741"},
                                                                 {"origin", "http://localhost:5173"},
                                                                 {"access-control-request-method", "DELETE"}}));
  ASSERT_TRUE(allowed.answer);
  EXPECT_EQ(allowed.answer->status, 204u);
  EXPECT_EQ(header_of(*allowed.answer, "Access-Control-Allow-Origin"), "http://localhost:5173");
  EXPECT_EQ(header_of(*allowed.answer, "Access-Control-Allow-Methods"), "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  EXPECT_EQ(header_of(*allowed.answer, "Access-Control-Allow-Headers"), "Content-Type");
  EXPECT_NE(header_of(*allowed.answer, "Access-Control-Max-Age"), "");

  // The service's own origin is refused here as well, although its POST passes the screening: a
  // preflight is granted to the CORS list alone.
  for (std::string origin : {"https://evil.example", "null", "http://127.0.0.1:8741"}) {
    SCOPED_TRACE(origin);
    auto refused = screen_request(kRules, request_with("OPTIONS", {{"host", "localhost:8741"},
                                                                   {"origin", origin},
                                                                   {"access-control-request-method", "POST"}}));
    ASSERT_TRUE(refused.answer);
    EXPECT_EQ(refused.answer->status, 403u);
    // Adding the common headers must not bring an allowed origin into a refusal, so the check is
    // made after this step.
    add_common_headers(*refused.answer, refused);
    EXPECT_EQ(header_of(*refused.answer, "Access-Control-Allow-Origin"), "");
  }
}

TEST(RequestContext, CommonHeaders) {
  Response json = Response::json(200, {{"name", "x"}});
  // With an empty first member the context carries no ready answer; the origin is what leads to
  // the CORS headers checked below.
  add_common_headers(json, RequestContext{std::nullopt, "http://localhost:5173"});
  EXPECT_EQ(header_of(json, "Cache-Control"), "no-store");
  EXPECT_EQ(header_of(json, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(header_of(json, "Access-Control-Allow-Origin"), "http://localhost:5173");
  EXPECT_EQ(header_of(json, "Vary"), "Origin");
  EXPECT_EQ(header_of(json, "Access-Control-Expose-Headers"), "Content-Disposition");

  Response page;
  // A Cache-Control that the response already has must survive; "no-store" is a default for
  // responses without one, like the JSON above.
  page.set_header("Cache-Control", "no-cache");
  add_common_headers(page, RequestContext{});
  EXPECT_EQ(header_of(page, "Cache-Control"), "no-cache");
  EXPECT_EQ(header_of(page, "Access-Control-Allow-Origin"), "");
}

}  // namespace
}  // namespace brisel::http
