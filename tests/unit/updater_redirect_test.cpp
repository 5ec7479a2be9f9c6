// Redirects of update traffic: followed within http and https and from http to https, never from
// https to http (a signed archive is still checked, but the manifest and its offer would not be).
#include <gtest/gtest.h>

#include "shell/updater/http.hpp"
#include "updater_support.hpp"

namespace brisel::updater {
namespace {

using testing::CannedResponse;
using testing::TestServer;

// The braces fill status, reason, headers and body_parts in that order; content_length keeps its
// default, so the redirect goes out with Content-Length: 0 and an empty body.
CannedResponse redirect_to(const std::string& location) {
  return CannedResponse{302, "Found", {{"Location", location}}, {}};
}

struct Fetched {
  Status status;
  std::string body;
};

// Makes a new client for each call, so no connection or setting carries over between cases. The
// body is gathered chunk by chunk in the sink, while a refused redirect shows up in the status.
Fetched fetch(const std::string& url) {
  ClientSettings settings;
  settings.accept_invalid_certs = true;  // the test server's certificate is self-signed
  HttpClient client(settings);
  Fetched fetched;
  ResponseSink sink;
  sink.on_chunk = [&](std::span<const char> chunk) -> Status {
    fetched.body.append(chunk.data(), chunk.size());
    return {};
  };
  fetched.status = client.get(url, {}, sink);
  return fetched;
}

TEST(Redirects, NeverFromHttpsToHttp) {
  TestServer plain;
  TestServer secure(TestServer::Transport::Tls);
  for (TestServer* server : {&plain, &secure}) server->answer("/final", CannedResponse{200, "OK", {}, {"arrived"}});

  struct Case {
    const char* name;
    TestServer& from;
    TestServer& to;
    bool followed;
  } cases[] = {
      {"http to http", plain, plain, true},
      {"http to https", plain, secure, true},
      {"https to https", secure, secure, true},
      {"https to http", secure, plain, false},
  };
  for (const auto& c : cases) {
    c.from.answer("/start", redirect_to(c.to.url("/final")));
    // The plain server has already been asked in earlier cases: /start and /final in the first,
    // /start in the second. The last case therefore starts from 3, and only an unchanged count
    // proves that the refused target was not contacted.
    const auto asked_before = c.to.requests().size();
    Fetched fetched = fetch(c.from.url("/start"));
    if (c.followed) {
      ASSERT_TRUE(fetched.status) << c.name << ": " << fetched.status.error();
      EXPECT_EQ(fetched.body, "arrived") << c.name;
    } else {
      // Must stop the test here if it fails, since error() is read next and a successful status
      // has none.
      ASSERT_FALSE(fetched.status) << c.name;
      EXPECT_EQ(fetched.status.error(), "request to " + c.from.url("/start") + " failed: redirect to " +
                                            c.to.url("/final") + " refused (only https allowed)");
      EXPECT_EQ(fetched.body, "") << c.name;
      EXPECT_EQ(c.to.requests().size(), asked_before) << c.name << ": the http server was asked";
    }
  }
}

TEST(Redirects, SchemesAllowedAfterAnOriginalUrl) {
  EXPECT_STREQ(redirect_protocols("https://brisel.fr/server-latest.json"), "https");
  // The scheme is matched without regard to case, so an upper-case https URL gets the same
  // restriction.
  EXPECT_STREQ(redirect_protocols("HTTPS://brisel.fr/"), "https");
  EXPECT_STREQ(redirect_protocols("http://127.0.0.1:18742/x"), "http,https");
}

}  // namespace
}  // namespace brisel::updater
