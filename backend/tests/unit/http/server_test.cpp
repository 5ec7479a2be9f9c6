/*
 * Runs the real server on a loopback port and talks to it over plain sockets, so that routing,
 * screening, limits, timeouts and shutdown are tested together. The fixture fills a router with
 * small handlers, start launches the server on a free port, and the tests send raw HTTP text and
 * check the parsed answers. Handlers run on the server's side and share the fixture's counter,
 * promise and folder with the test. A test must call start before it builds a request, because the
 * Host line needs the chosen port.
 */
#include "http/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "http/multipart.hpp"
#include "raw_client.hpp"
#include "temp_folder.hpp"

namespace brisel::http {
namespace {

using testing_support::Answer;
using testing_support::RawClient;
using testing_support::TempFolder;

constexpr const char* kPageOrigin = "http://localhost:5173";

class ServerTest : public testing::Test {
 protected:
  // Routes are set up here, but the server is not started, so a test can choose its options first.
  // The handlers capture this, so the fixture has to outlive the running server.
  ServerTest() {
    router.add("GET", "/api/ping", [](Request&) { return Response::json(200, {{"pong", true}}); });
    router.add(
        "POST", "/api/echo",
        [this](Request& request) {
          // Counts the requests that got as far as the handler; tests compare it with 0 to show
          // that a refusal came earlier.
          ++calls;
          return Response::json(200, {{"body", request.body}});
        },
        RouteOptions{64});
    router.add(
        "POST", "/api/upload",
        [this](Request& request) {
          ++calls;
          auto parts = parse_multipart(request.header("content-type"), request.body);
          if (!parts) return Response::error(400, parts.error());
          nlohmann::json names = nlohmann::json::array();
          for (const auto& part : *parts) names.push_back(part.filename);
          return Response::json(200, names);
        },
        RouteOptions{1 << 20});
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void and would not fit the handler type.
    router.add("GET", "/api/throw", [](Request&) -> Response { throw std::runtime_error("broken handler"); });
    router.add("GET", "/api/file", [this](Request&) {
      Response response;
      // Written anew on each call, since remove_file has the server delete it after the answer.
      // The size is 300000 + 3 = 300003 bytes, and "end" lets a test see that the tail arrived.
      response.file = temp.write("export.bin", std::string(300000, 'x') + "end");
      response.remove_file = true;
      response.set_header("Content-Disposition", "attachment; filename=\"export.bin\"");
      return response;
    });
    router.add("GET", "/api/wait", [this](Request&) {
      // The limit of 20 seconds turns a release that does not come into a 500 rather than a test
      // that hangs.
      bool released = release.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
      return released ? Response::json(200, "released") : Response::error(500, "never released");
    });
    router.add("GET", "/api/release", [this](Request&) {
      // A promise can be fulfilled once, and a second set_value would throw, so a test may request
      // this route a single time.
      releaser.set_value();
      return Response::no_content();
    });
    router.set_fallback([](Request&) { return Response::json(200, "page"); });
  }

  // Stops the server while the members its handlers use still exist. The pointer is null when a
  // test never started one or when starting failed.
  ~ServerTest() override {
    if (server) server->stop();
  }

  // Port 0 lets the system pick a free port, so tests can run side by side; the port and CORS
  // origins in the caller's options are overwritten. A failed ASSERT here ends this function but
  // not the test that called it.
  void start(ServerOptions options = {}) {
    options.port = 0;
    options.cors_origins = {kPageOrigin};
    auto started = Server::start(std::move(options), router);
    ASSERT_TRUE(started.ok()) << started.error();
    server = std::move(started.value());
    host = "127.0.0.1:" + std::to_string(server->port());
    options_same_origin = "http://" + host;
  }

  // Builds the raw text of a request. Each line in headers must bring its own CRLF, as the blank
  // line that ends the header is added right after them. Content-Length is written only for a
  // non-empty body, which leaves a test free to announce a false length or chunked encoding
  // itself.
  std::string request(const std::string& method, const std::string& target, const std::string& headers = "",
                      const std::string& body = "") const {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers;
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
  }

  // Uses a new connection for one request and closes it on return. The result is empty when
  // sending fails or the connection ends before a full answer.
  std::optional<Answer> exchange(const std::string& raw) const {
    RawClient client(server->port());
    if (!client.send(raw)) return std::nullopt;
    return client.read_answer();
  }

  TempFolder temp;
  Router router;
  std::atomic<int> calls{0};
  std::promise<void> releaser;
  // Must be declared after releaser, which it is initialised from, as members are built in order
  // of declaration.
  std::shared_future<void> release = releaser.get_future().share();
  // Declared after the router, folder and promise so that it is destroyed before them.
  std::unique_ptr<Server> server;
  std::string host;
  std::string options_same_origin;
};

TEST_F(ServerTest, AnswersCarryLengthAndSafetyHeaders) {
  start();
  RawClient client(server->port());
  ASSERT_TRUE(client.send(request("GET", "/api/ping")));
  auto get = client.read_answer();
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200u);
  EXPECT_EQ(get->body, R"({"pong":true})");
  EXPECT_EQ(get->header("content-length"), std::to_string(get->body.size()));
  EXPECT_EQ(get->header("content-type"), "application/json");
  EXPECT_EQ(get->header("cache-control"), "no-store");
  EXPECT_EQ(get->header("x-content-type-options"), "nosniff");

  // HEAD: the same length, no body; the next answer on the connection starts right after.
  ASSERT_TRUE(client.send(request("HEAD", "/api/ping") + request("GET", "/api/ping")));
  // The true tells the client to expect no body. The header still announces the 13 bytes of the
  // GET answer, and without the flag the client would take them from the start of the next answer.
  auto head = client.read_answer(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200u);
  EXPECT_EQ(head->header("content-length"), get->header("content-length"));
  auto after = client.read_answer();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, get->body);
}

TEST_F(ServerTest, RoutingThroughTheServer) {
  start();
  struct Case {
    std::string method, target;
    unsigned status;
    std::string body, allow;
  };
  // An unknown path gets the fallback page for GET and HEAD but 404 for POST. A known path with
  // another method gets 405 and an Allow header.
  const std::vector<Case> cases = {
      {"GET", "/sessions/1", 200, "\"page\"", ""},
      {"HEAD", "/", 200, "", ""},
      {"POST", "/nothing", 404, R"({"detail":"Not Found"})", ""},
      {"DELETE", "/api/ping", 405, R"({"detail":"Method Not Allowed"})", "GET, HEAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    RawClient client(server->port());
    ASSERT_TRUE(client.send(request(c.method, c.target)));
    auto answer = client.read_answer(c.method == "HEAD");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.body);
    EXPECT_EQ(answer->header("allow"), c.allow);
  }
}

TEST_F(ServerTest, RefusesHostsThatDoNotNameTheService) {
  start();
  const std::string port = std::to_string(server->port());
  struct Case {
    std::string host_line;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"Host: 127.0.0.1:" + port + "\r\n", 200},
      {"Host: LOCALHOST:" + port + "\r\n", 200},
      {"Host: [::1]:" + port + "\r\n", 200},
      {"Host: attacker.example:" + port + "\r\n", 421},
      {"Host: 127.0.0.1\r\n", 421},
      {"", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_line);
    auto answer = exchange("GET /api/ping HTTP/1.1\r\n" + c.host_line + "\r\n");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    if (c.status == 421) {
      EXPECT_EQ(answer->body, R"({"detail":"Misdirected Request"})");
    }
  }
}

TEST_F(ServerTest, ForeignOriginsCannotChangeState) {
  start();
  const std::string upload_body =
      "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nJean Dupont\r\n--b--\r\n";
  const std::string upload_type = "Content-Type: multipart/form-data; boundary=b\r\n";
  for (std::string origin : {"https://evil.example", "null"}) {
    SCOPED_TRACE(origin);
    auto echo = exchange(request("POST", "/api/echo", "Origin: " + origin + "\r\n", "x"));
    auto upload = exchange(request("POST", "/api/upload", "Origin: " + origin + "\r\n" + upload_type, upload_body));
    for (const auto& answer : {echo, upload}) {
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 403u);
      EXPECT_EQ(answer->body, R"({"detail":"Forbidden origin"})");
      EXPECT_FALSE(answer->has("access-control-allow-origin"));
    }
  }
  // Must be checked before the accepted upload below, which raises the counter.
  EXPECT_EQ(calls, 0);

  auto from_page = exchange(request("POST", "/api/upload", "Origin: " + std::string(kPageOrigin) + "\r\n" + upload_type,
                                    upload_body));
  ASSERT_TRUE(from_page);
  // The same upload passes with the listed origin, so the refusals above were due to the origin
  // and not to the body.
  EXPECT_EQ(from_page->status, 200u);
  EXPECT_EQ(from_page->body, R"(["a.txt"])");
  EXPECT_EQ(from_page->header("access-control-allow-origin"), kPageOrigin);
  EXPECT_EQ(from_page->header("vary"), "Origin");
  EXPECT_EQ(from_page->header("access-control-expose-headers"), "Content-Disposition");

  // A foreign page may send a plain GET (it cannot read the answer): no CORS headers.
  auto read = exchange(request("GET", "/api/ping", "Origin: https://evil.example\r\n"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200u);
  EXPECT_FALSE(read->has("access-control-allow-origin"));
}

TEST_F(ServerTest, PreflightOnlyForListedOrigins) {
  start();
  // No route is added for OPTIONS, so this answer comes from the screening and not from a handler.
  auto allowed = exchange(request("OPTIONS", "/api/upload",
                                  "Origin: " + std::string(kPageOrigin) +
                                      "\r\nAccess-Control-Request-Method: POST\r\n"
                                      "Access-Control-Request-Headers: content-type\r\n"));
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 204u);
  EXPECT_EQ(allowed->header("access-control-allow-origin"), kPageOrigin);
  EXPECT_EQ(allowed->header("access-control-allow-methods"), "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  EXPECT_EQ(allowed->header("access-control-allow-headers"), "Content-Type");
  EXPECT_TRUE(allowed->has("access-control-max-age"));

  auto refused = exchange(request("OPTIONS", "/api/upload",
                                  "Origin: https://evil.example\r\nAccess-Control-Request-Method: POST\r\n"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403u);
  EXPECT_FALSE(refused->has("access-control-allow-origin"));
  EXPECT_FALSE(refused->has("access-control-allow-methods"));
}

TEST_F(ServerTest, BodiesPastTheRouteLimitNeverReachTheHandler) {
  start();
  // The first request announces 100000 bytes and sends none, so it has to be refused on its header
  // alone. The second announces no total: its chunks are 0x20 = 32 and 0x30 = 48 bytes, so the
  // first fits in the limit of 64 and the second brings the sum to 80.
  const std::vector<std::pair<std::string, std::string>> too_large = {
      {"announced length", request("POST", "/api/echo", "Content-Length: 100000\r\n")},
      {"chunked body growing past the limit",
       request("POST", "/api/echo", "Transfer-Encoding: chunked\r\n") + "20\r\n" + std::string(32, 'a') + "\r\n" +
           "30\r\n" + std::string(48, 'b') + "\r\n0\r\n\r\n"},
  };
  for (const auto& [label, raw] : too_large) {
    SCOPED_TRACE(label);
    auto answer = exchange(raw);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413u);
    EXPECT_TRUE(nlohmann::json::parse(answer->body).contains("detail"));
  }
  EXPECT_EQ(calls, 0);

  // Exactly 64 bytes is still accepted: the limit is inclusive.
  auto at_limit = exchange(request("POST", "/api/echo", "", std::string(64, 'c')));
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->status, 200u);
  EXPECT_EQ(calls, 1);
}

TEST_F(ServerTest, OversizedHeaderGets431) {
  ServerOptions options;
  // The filler of 4000 characters alone exceeds this.
  options.max_header_bytes = 1024;
  start(options);
  auto answer = exchange(request("GET", "/api/ping", "X-Filler: " + std::string(4000, 'f') + "\r\n"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 431u);
}

TEST_F(ServerTest, SlowClientsAreDisconnected) {
  ServerOptions options;
  // Far below the client's own receive timeout of 20 seconds. If the server kept a connection
  // open, closed_by_server would therefore return false and the test would fail rather than hang.
  options.read_timeout = std::chrono::seconds(1);
  start(options);
  // The three clients stall at different points: inside the header, after 3 of 10 body bytes, and
  // before the first byte. All are opened before the first wait, so their timeouts run at the same
  // time.
  RawClient half_header(server->port());
  ASSERT_TRUE(half_header.send("GET /api/ping HTTP/1.1\r\nHo"));
  RawClient stalled_body(server->port());
  ASSERT_TRUE(stalled_body.send(request("POST", "/api/echo", "Content-Length: 10\r\n") + "abc"));
  RawClient silent(server->port());
  EXPECT_TRUE(half_header.closed_by_server());
  EXPECT_TRUE(stalled_body.closed_by_server());
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_EQ(calls, 0);
}

TEST_F(ServerTest, KeepAliveServesRequestsInTurn) {
  start();
  RawClient client(server->port());
  for (const std::string body : {"one", "two", "three"}) {
    ASSERT_TRUE(client.send(request("POST", "/api/echo", "", body)));
    auto answer = client.read_answer();
    ASSERT_TRUE(answer);
    // Each body must match its own request, so nothing may be left over from the one before on the
    // shared connection.
    EXPECT_EQ(answer->body, R"({"body":")" + body + "\"}");
  }
  ASSERT_TRUE(client.send(request("GET", "/api/ping", "Connection: close\r\n")));
  ASSERT_TRUE(client.read_answer());
  // Connection: close ends the connection after the answer, so the answer has to be read first.
  EXPECT_TRUE(client.closed_by_server());
}

TEST_F(ServerTest, BoundsOpenConnections) {
  ServerOptions options;
  options.max_connections = 2;
  start(options);
  // Held by pointer so that it can be closed in the middle of the test, while second stays open.
  auto first = std::make_unique<RawClient>(server->port());
  RawClient second(server->port());
  for (RawClient* client : {first.get(), &second}) {
    ASSERT_TRUE(client->send(request("GET", "/api/ping")));
    // An answer on each connection proves that the server has accepted both, so the third one is
    // certainly over the limit of 2.
    ASSERT_TRUE(client->read_answer());
  }
  {
    RawClient third(server->port());
    // The result is ignored because the server may already have closed the connection, which is a
    // valid refusal.
    third.send(request("GET", "/api/ping"));
    auto answer = third.read_answer();
    if (answer) {
      EXPECT_EQ(answer->status, 503u);  // or closed at once
    }
  }
  // Once one leaves, newcomers are served again.
  first.reset();
  bool served = false;
  // The server may notice the closed connection a little later, so the test retries, pausing at
  // most 200 times 50 ms, 10 seconds in all.
  for (int attempt = 0; attempt < 200 && !served; ++attempt) {
    auto answer = exchange(request("GET", "/api/ping"));
    served = answer && answer->status == 200;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(served);
}

TEST_F(ServerTest, ThrowingHandlerGives500AndServingGoesOn) {
  start();
  RawClient client(server->port());
  ASSERT_TRUE(client.send(request("GET", "/api/throw")));
  auto failed = client.read_answer();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500u);
  EXPECT_EQ(failed->body, R"({"detail":"Internal Server Error"})");
  // The exception's text must stay out of the answer.
  EXPECT_EQ(failed->body.find("broken handler"), std::string::npos);
  // Sent on the same connection, which has to stay usable after the failure.
  ASSERT_TRUE(client.send(request("GET", "/api/ping")));
  auto next = client.read_answer();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200u);
}

TEST_F(ServerTest, FileAnswersAreStreamedAndRemoved) {
  start();
  RawClient client(server->port());
  ASSERT_TRUE(client.send(request("HEAD", "/api/file")));
  // The full file size is announced although no body follows. The GET afterwards does not depend
  // on what became of this file, as the handler writes a new one.
  auto head = client.read_answer(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("content-length"), "300003");
  ASSERT_TRUE(client.send(request("GET", "/api/file")));
  auto answer = client.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  EXPECT_EQ(answer->body.size(), 300003u);
  EXPECT_EQ(answer->body.substr(answer->body.size() - 3), "end");
  EXPECT_EQ(answer->header("content-disposition"), "attachment; filename=\"export.bin\"");
  EXPECT_EQ(answer->header("cache-control"), "no-store");
  // Removed once the server has finished sending, which may be just after the client has it all.
  bool removed = false;
  for (int attempt = 0; attempt < 200 && !removed; ++attempt) {
    removed = !std::filesystem::exists(temp.path() / "export.bin");
    if (!removed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(removed);
}

TEST_F(ServerTest, OneSlowHandlerDoesNotHoldTheOthers) {
  ServerOptions options;
  // One thread can block in the waiting handler while the other serves the release. If a single
  // thread were stuck in the wait, the release would not be served and the wait would end in a
  // 500.
  options.threads = 2;
  start(options);
  RawClient waiting(server->port());
  ASSERT_TRUE(waiting.send(request("GET", "/api/wait")));
  auto released = exchange(request("GET", "/api/release"));
  ASSERT_TRUE(released);
  EXPECT_EQ(released->status, 204u);
  auto answer = waiting.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
}

TEST_F(ServerTest, StopEndsOpenConnections) {
  start();
  RawClient idle(server->port());
  ASSERT_TRUE(idle.send(request("GET", "/api/ping")));
  // Reading the answer leaves a connection that is open but idle, the state in which stop has to
  // end it.
  ASSERT_TRUE(idle.read_answer());
  // The fixture's destructor calls stop again, so a second call must be harmless.
  server->stop();
  EXPECT_TRUE(idle.closed_by_server());
  RawClient late(server->port());
  // The listening socket must be closed once stop returns, so the connection attempt itself fails.
  EXPECT_FALSE(late.connected());
}

TEST_F(ServerTest, TakenPortIsAClearError) {
  start();
  ServerOptions options;
  options.port = server->port();
  // Calls Server::start directly, because the fixture's start would replace the taken port with 0.
  auto second = Server::start(options, router);
  ASSERT_FALSE(second.ok());
  // The end of the message is the system's own text for the error, so this check depends on the
  // platform's wording.
  EXPECT_EQ(second.error(), "cannot listen on 127.0.0.1:" + std::to_string(server->port()) + ": Address already in use");
}

}  // namespace
}  // namespace brisel::http
