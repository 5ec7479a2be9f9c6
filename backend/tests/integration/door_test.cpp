// What the server checks before a handler runs: the Host it is reached by, the Origin of requests
// that change state, CORS for the carried page, body limits, and clients that stall.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <string>
#include <vector>

#include "server_fixture.hpp"

namespace itest {
namespace {

using DoorTest = ServerTest;

// Sends the server requests with unusual headers, sizes or timing, and checks the status as well
// as what was left behind. Changes are detected by counting sessions and documents, so a total
// depends on how many earlier requests in the same test were accepted; adding a case can mean
// changing a count. The server helpers carry the ordinary requests, while exchange_raw and plain
// sockets are used where the exact bytes matter: no Host, a chunked body, a header that never
// ends.
constexpr const char* kPageOrigin = "brisel://localhost";

// Takes the size of the JSON array of documents. An error object has a size too, its number of
// members, so the session passed in must exist.
std::size_t document_count(const Server& server, const std::string& session) {
  return server.get("/api/sessions/" + session + "/documents").json().size();
}

TEST_F(DoorTest, HostMustNameThisService) {
  const std::string port = std::to_string(server->port());
  // Picks a valid port that is not the server's own. The next number does for that, except after
  // 65535, where adding one would no longer fit.
  unsigned short other = server->port() == 65535 ? 1024 : server->port() + 1;
  struct Case {
    std::string host;
    int status;
  };
  const std::vector<Case> cases = {
      {"evil.example", 421},
      {"evil.example:" + port, 421},
      {"127.0.0.1:" + std::to_string(other), 421},
      {"127.0.0.1", 421},
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"[::1]:" + port, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(server->get("/api/sessions", {{"Host", c.host}}).status, c.status);
    HttpResponse created = server->post_json("/api/sessions", {{"name", "x"}}, {{"Host", c.host}});
    // An accepted host gives 200 for the read and 201 for the creation; a refused host gives the
    // same status for both.
    EXPECT_EQ(created.status, c.status == 200 ? 201 : c.status) << created.body;
  }
  // Only the three accepted requests created a session.
  EXPECT_EQ(server->get("/api/sessions").json().size(), 3u);
  // Written by hand so that the Host header is really absent. HTTP/1.1 requires it, so the answer
  // is 400 for a malformed request and not 421 for a wrong host.
  HttpResponse no_host = exchange_raw(server->port(), "GET /api/sessions HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(no_host.status, 400);
}

TEST_F(DoorTest, ForeignOriginsCannotChangeState) {
  const std::string session = server->create_session("Dossier");
  // An origin is scheme, host and port together, so https on the server's own port is still
  // foreign. Browsers send "null" for pages without a real origin, such as sandboxed frames.
  const std::vector<std::string> origins = {"http://evil.example", "null", "http://127.0.0.1:1",
                                            "https://127.0.0.1:" + std::to_string(server->port())};
  for (const auto& origin : origins) {
    SCOPED_TRACE(origin);
    const Headers from = {{"Origin", origin}};
    EXPECT_EQ(server->post_json("/api/sessions", {{"name", "pirate"}}, from).status, 403);
    EXPECT_EQ(server->patch_json("/api/sessions/" + session, {{"name", "pirate"}}, from).status, 403);
    HttpResponse upload = server->upload(session, {{"a.txt", "Monsieur Jean Dupont."}}, from);
    EXPECT_EQ(upload.status, 403) << upload.body;
    EXPECT_TRUE(upload.json().contains("detail"));
    EXPECT_EQ(server->del("/api/sessions/" + session, from).status, 403);
    // Reading is not refused, but the answer is not shared with that origin.
    HttpResponse read = server->get("/api/sessions", from);
    EXPECT_EQ(read.status, 200);
    // The missing header is what keeps a browser from handing the answer to the foreign page,
    // although the server answered 200.
    EXPECT_FALSE(read.header("Access-Control-Allow-Origin"));
    // A preflight from that origin gets no permission.
    HttpResponse preflight =
        server->send("OPTIONS", "/api/sessions", {}, {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}});
    // Integer division gives the class of the status: 204 / 100 is 2. A browser needs a 2xx answer
    // to let the real request follow.
    EXPECT_NE(preflight.status / 100, 2);
    EXPECT_FALSE(preflight.header("Access-Control-Allow-Origin"));
  }
  // The session still exists under its first name and is alone, so none of the creations, renames
  // and deletions took effect.
  auto sessions = server->get("/api/sessions").json();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["name"], "Dossier");
  EXPECT_EQ(document_count(*server, session), 0u);
}

TEST_F(DoorTest, ThePageOriginGetsCorsAndSameOriginIsAllowed) {
  HttpResponse created = server->post_json("/api/sessions", {{"name", "Depuis la page"}}, {{"Origin", kPageOrigin}});
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string session = created.json()["id"];
  // The third request names an unknown session: refusals need the CORS headers too, or the page
  // could not read their detail.
  for (const HttpResponse& r : {created, server->get("/api/sessions", {{"Origin", kPageOrigin}}),
                                server->get("/api/sessions/unknown/documents", {{"Origin", kPageOrigin}})}) {
    SCOPED_TRACE(r.body);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kPageOrigin);
    // A script may read only a few response headers across origins by default, and
    // Content-Disposition, which carries a download's file name, is not one of them. value_or
    // turns a missing header into a failed check.
    EXPECT_NE(r.header("Access-Control-Expose-Headers").value_or("").find("Content-Disposition"), std::string::npos);
    // Tells caches that the answer depends on the Origin, so that one stored for the page is not
    // reused for another origin.
    EXPECT_NE(r.header("Vary").value_or("").find("Origin"), std::string::npos);
  }
  HttpResponse upload = server->upload(session, {{"a.txt", "Bonjour."}}, {{"Origin", kPageOrigin}});
  EXPECT_EQ(upload.status, 200) << upload.body;

  HttpResponse preflight = server->send(
      "OPTIONS", "/api/sessions/" + session,
      {}, {{"Origin", kPageOrigin}, {"Access-Control-Request-Method", "PATCH"}, {"Access-Control-Request-Headers", "content-type"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), kPageOrigin);
  EXPECT_NE(preflight.header("Access-Control-Allow-Methods").value_or("").find("PATCH"), std::string::npos);
  // The request asks for "content-type" in small letters while this search is case sensitive, so
  // it fixes the spelling of the answer.
  EXPECT_NE(preflight.header("Access-Control-Allow-Headers").value_or("").find("Content-Type"), std::string::npos);

  // The service's own origins may change state; they need no CORS headers.
  const std::string port = std::to_string(server->port());
  for (const std::string& origin : {"http://127.0.0.1:" + port, "http://localhost:" + port}) {
    SCOPED_TRACE(origin);
    HttpResponse r = server->post_json("/api/sessions", {{"name", "Même origine"}}, {{"Origin", origin}});
    EXPECT_EQ(r.status, 201) << r.body;
    EXPECT_FALSE(r.header("Access-Control-Allow-Origin"));
  }
  EXPECT_EQ(document_count(*server, session), 1u);
}

TEST_F(DoorTest, BodiesOverTheLimitAreRefusedUnread) {
  const std::string session = server->create_session();
  // A length over the upload limit with a small real body: refused on the header alone.
  Multipart form = multipart({{"a.txt", "Monsieur Jean Dupont."}});
  // 201u << 20 is 210,763,776 bytes, far more than the form really holds. A server that waited for
  // the announced body would never see its end.
  HttpResponse upload = server->send("POST", "/api/sessions/" + session + "/documents", form.body,
                                     {{"Content-Type", form.content_type}, {"Content-Length", std::to_string(201u << 20)}});
  EXPECT_EQ(upload.status, 413) << upload.body;
  EXPECT_TRUE(upload.json().contains("detail")) << upload.body;
  EXPECT_EQ(document_count(*server, session), 0u);

  // A JSON body over 1 MiB, sent in full.
  std::string big = R"({"name": "grand", "padding": ")" + std::string((1u << 20) + 16, 'a') + "\"}";
  HttpResponse json = server->send("POST", "/api/sessions", big, {{"Content-Type", "application/json"}});
  EXPECT_EQ(json.status, 413) << json.body.substr(0, 200);
  EXPECT_TRUE(json.json().contains("detail"));
  // The same without a length (chunked) is cut at the limit too.
  std::string chunked = "POST /api/sessions HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                        "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  // A chunk begins with its size in hexadecimal. The body has 1,048,576 + 16 padding bytes plus 32
  // bytes of JSON around them, 1,048,624 in all, so the line reads 100030.
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", big.size());
  // Sends the body as a single chunk and then the chunk of size 0 that ends it, so the request is
  // well formed and only its size can be refused.
  chunked += size_line + big + "\r\n0\r\n\r\n";
  EXPECT_EQ(exchange_raw(server->port(), chunked).status, 413);
  EXPECT_EQ(server->get("/api/sessions").json().size(), 1u);
}

// Connects to the loopback address, sends part of a request and leaves the connection open. The
// caller owns the returned descriptor and must close it; -1 means that no connection was made.
int open_stalled_connection(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  // Stops in the middle of a header line, without the blank line that ends the headers, so the
  // server has no complete request to answer.
  std::string half = "GET /api/sessions HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Half: ";
  ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
  return fd;
}

// True once the server has closed the connection (end of stream or reset), polled up to the deadline.
bool closed_by_server(int fd, std::chrono::seconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // Waits at most a second at a time so that the deadline is looked at again; the call can
    // therefore run up to about a second over it.
    if (::poll(&p, 1, 1000) > 0) {
      char buffer[4096];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // 0 is the end of the stream and -1 a reset. Bytes received earlier are dropped and the loop
      // goes on until the connection closes.
      if (n <= 0) return true;  // anything sent before closing (a 408) is fine
    }
  }
  return false;
}

TEST_F(DoorTest, StalledClientsDoNotHoldUpOthersAndAreLetGo) {
  std::vector<int> stalled;
  for (int i = 0; i < 8; ++i) {
    int fd = open_stalled_connection(server->port());
    ASSERT_GE(fd, 0);
    stalled.push_back(fd);
  }
  // The eight connections are still open here, so these answers show that a stalled client does
  // not block the others.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(server->get("/health").status, 200);
  const std::string session = server->create_session();
  EXPECT_EQ(server->upload(session, {{"a.txt", "Bonjour."}}).status, 200);
  for (int fd : stalled) {
    // The sockets are waited for one after another, but they were opened together and their time
    // runs in parallel, so the later ones are usually closed already.
    EXPECT_TRUE(closed_by_server(fd, std::chrono::seconds(180)));
    ::close(fd);
  }
  EXPECT_EQ(server->get("/health").status, 200);
}

}  // namespace
}  // namespace itest
