/*
 * Checks how a request target is split and decoded, and how the router picks a handler for the
 * result. Requests are made through set_target, so matching is tested on the same fields that
 * parsing fills. A match returns the handler with its options and writes the captures into the
 * request; without a handler it lists the methods the path does accept. The fallback stays outside
 * matching, and the caller has to ask for it.
 */
#include "http/router.hpp"

#include <gtest/gtest.h>

#include "http/request_target.hpp"

namespace brisel::http {
namespace {

Request request_for(std::string method, std::string_view target) {
  Request request;
  request.method = std::move(method);
  set_target(request, target);
  return request;
}

// The text is captured by copy, so the handler can outlive the argument. It goes out as a JSON
// string, which is why the expected bodies have quotes: list becomes "list" with its quote marks.
Handler answering(std::string text) {
  return [text](Request&) { return Response::json(200, text); };
}

std::string run(const Router::Match& match, Request& request) {
  return match.handler ? (*match.handler)(request).body : "";
}

class RouterTest : public testing::Test {
 protected:
  // The order matters: "{id}" is added before "export", so a GET for /api/sessions/export reaches
  // "one" with id = "export".
  RouterTest() {
    router.add("GET", "/api/sessions", answering("list"));
    router.add("POST", "/api/sessions", answering("create"), RouteOptions{123});
    router.add("GET", "/api/sessions/{id}", answering("one"));
    router.add("DELETE", "/api/sessions/{id}", answering("delete"));
    router.add("GET", "/api/sessions/{id}/documents/{doc}", answering("document"));
    router.add("GET", "/api/sessions/export", answering("export"));
  }
  Router router;
};

TEST_F(RouterTest, MatchesMethodAndPatternWithDecodedCaptures) {
  struct Case {
    std::string method, target, answer;
    std::map<std::string, std::string> params;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/sessions", "\"list\"", {}},
      {"POST", "/api/sessions", "\"create\"", {}},
      {"HEAD", "/api/sessions", "\"list\"", {}},
      {"GET", "/api/sessions/abc?x=1", "\"one\"", {{"id", "abc"}}},
      {"DELETE", "/api/sessions/a%20b", "\"delete\"", {{"id", "a b"}}},
      // An encoded "/" stays inside its segment.
      {"GET", "/api/sessions/a%2Fb/documents/d%2F..", "\"document\"", {{"id", "a/b"}, {"doc", "d/.."}}},
      // The first route added wins.
      {"GET", "/api/sessions/export", "\"one\"", {{"id", "export"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // Not const, because match stores the decoded captures in request.params.
    Request request = request_for(c.method, c.target);
    auto match = router.match(request);
    ASSERT_NE(match.handler, nullptr);
    EXPECT_EQ(run(match, request), c.answer);
    EXPECT_EQ(request.params, c.params);
  }
  Request create = request_for("POST", "/api/sessions");
  // The options belong to the route that matched: GET on the same path was added without the 123
  // limit.
  EXPECT_EQ(router.match(create).options.max_body, 123u);
}

TEST_F(RouterTest, UnknownPathsAndOtherMethods) {
  struct Case {
    std::string method, target;
    std::vector<std::string> allowed;  // empty: 404
  };
  // A filled list means that the path exists under other methods. HEAD appears right after GET
  // although no route adds it, and the rest follow in the order the routes were added; the vectors
  // are compared in full, so that order is part of the check.
  const std::vector<Case> cases = {
      {"GET", "/api/nothing", {}},
      {"GET", "/api/sessions/", {}},            // an empty capture matches nothing
      {"GET", "/api/sessions//documents/x", {}},
      {"GET", "/api/sessions/a/b", {}},
      {"GET", "/api/sessions%2Fabc", {}},       // one segment, not two
      {"PUT", "/api/sessions", {"GET", "HEAD", "POST"}},
      {"POST", "/api/sessions/x", {"GET", "HEAD", "DELETE"}},
      {"get", "/api/sessions", {"GET", "HEAD", "POST"}},  // methods are case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    Request request = request_for(c.method, c.target);
    auto match = router.match(request);
    EXPECT_EQ(match.handler, nullptr);
    EXPECT_EQ(match.allowed, c.allowed);
  }
}

TEST_F(RouterTest, FallbackIsKeptApart) {
  EXPECT_EQ(router.fallback(), nullptr);
  router.set_fallback(answering("page"));
  ASSERT_NE(router.fallback(), nullptr);
  Request request = request_for("GET", "/somewhere");
  // match reports no handler even with a fallback set, so the code that serves requests must turn
  // to fallback itself.
  EXPECT_EQ(router.match(request).handler, nullptr);
  EXPECT_EQ((*router.fallback())(request).body, "\"page\"");
}

TEST(RequestTarget, SplitsPathAndDecodesQuery) {
  // In a query "+" is a space and "%2B" a plus sign, a name without "=" gets an empty value, and
  // malformed escapes such as "%zz%4" stay as written. The name q comes twice and the last value
  // wins. The fragment after "#" reaches neither the path nor the query.
  Request request = request_for("GET", "/a%20b/c%2Fd?q=x+y%2Bz&empty=&flag&q2=%C3%A9&bad=%zz%4&q=last#frag");
  EXPECT_EQ(request.path, "/a b/c/d");
  // raw_path keeps the escapes, because in the decoded path the "/" from "%2F" can no longer be
  // told from a separator.
  EXPECT_EQ(request.raw_path, "/a%20b/c%2Fd");
  const std::map<std::string, std::string> expected = {
      {"q", "last"}, {"empty", ""}, {"flag", ""}, {"q2", "\xC3\xA9"}, {"bad", "%zz%4"}};
  EXPECT_EQ(request.query, expected);
  // Splitting comes before decoding, so "a%2Fb" stays one segment and becomes "a/b". The doubled
  // and the trailing slash each leave an empty segment.
  EXPECT_EQ(path_segments("/a%2Fb//c/", true), (std::vector<std::string>{"a/b", "", "c", ""}));
}

}  // namespace
}  // namespace brisel::http
