// Signing in through the real service once it is set up for https://brisel.example: the links setup
// answers and e-mails carry, their refusals and limits, the session cookie, signing out, and the
// access rule that keeps every user to their own sessions and documents.
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sign_in_fixture.hpp"
#include "store/sign_in.hpp"

namespace itest {
namespace {

using SignInTest = SignInServerTest;
using SignInBeforeSetupTest = UnconfiguredServerTest;
using Clock = std::chrono::steady_clock;

HttpResponse verify(const Server& server, const nlohmann::json& body) {
  return server.post_json("/api/auth/magic-link/verify", body, from_public());
}

// The client address can be chosen because links are limited per client as well as per e-mail
// address.
HttpResponse ask_link(const Server& server, const std::string& email, const std::string& client = "198.51.100.20") {
  return server.post_json("/api/auth/magic-link/request", {{"email", email}}, from_public("", client));
}

nlohmann::json me(const Server& server, const std::string& cookie) {
  HttpResponse r = server.get("/api/auth/me", from_public(cookie));
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json();
}

// The signed-in user's sessions (an empty list when the answer is not one).
nlohmann::json sessions_of(const Server& server, const std::string& cookie) {
  HttpResponse r = server.get("/api/sessions", from_public(cookie));
  EXPECT_EQ(r.status, 200) << r.body;
  auto listed = r.json();
  return listed.is_array() ? listed : nlohmann::json::array();
}

std::string session_path_of(const std::string& session_id) { return "/api/sessions/" + session_id; }

// Polls a document of the signed-in user until it leaves queued/processing.
std::string settled_status(const Server& server, const std::string& cookie, const std::string& document_id) {
  // When time runs out, the last status seen is returned, so a caller comparing with "done" shows
  // where the document got stuck. An answer that is not an object gives "" and ends the wait at
  // once.
  const auto until = Clock::now() + std::chrono::seconds(120);
  std::string status;
  while (Clock::now() < until) {
    auto body = server.get("/api/documents/" + document_id + "/status", from_public(cookie)).json();
    status = body.is_object() ? body.value("status", "") : "";
    if (status != "queued" && status != "processing") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return status;
}

TEST_F(SignInTest, SetupLinkSignsTheAdministratorInOnce) {
  HttpResponse first = verify(*server, {{"token", admin_token}});
  ASSERT_EQ(first.status, 204) << first.body;
  // HttpOnly keeps it from scripts, Secure on the https address, Lax from cross-site posts.
  const std::string max_age =
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(brisel::store::kWebSessionLife).count());
  // The match covers the whole header, so an attribute that is missing, added or moved fails the
  // test. The lifetime comes from the store's constant, which keeps the cookie and the stored
  // session in step.
  EXPECT_TRUE(std::regex_match(first.header("Set-Cookie").value_or(""),
                               std::regex("brisel_session=[A-Za-z0-9_-]{43}; Path=/; Max-Age=" + max_age +
                                          "; HttpOnly; SameSite=Lax; Secure")))
      << first.header("Set-Cookie").value_or("no Set-Cookie");
  // Proves that the cookie works and belongs to the right user, which the 204 alone does not show.
  const nlohmann::json who = me(*server, session_cookie_of(first));
  EXPECT_EQ(who.value("email", ""), kAdminEmail);
  EXPECT_EQ(who.value("role", ""), "admin");

  HttpResponse again = verify(*server, {{"token", admin_token}});
  EXPECT_EQ(again.status, 401) << again.body;
  EXPECT_FALSE(again.header("Set-Cookie")) << "a used link signed in again";
}

TEST_F(SignInTest, LinksThatCannotSignInAreRefused) {
  const auto now = std::chrono::system_clock::now();
  // Written straight into the database, because a link issued by the service would first have to
  // grow old.
  add_token(add_user("late@example.com"), "expired-token-of-late", now - std::chrono::minutes(1));
  add_token(add_user("gone@example.com"), "token-of-a-removed-user", now + std::chrono::minutes(15));
  // Removed after the token was stored. The token itself is unused and has fifteen minutes left,
  // so the user's removal is the only ground for refusing it.
  remove_user("gone@example.com");
  struct Case {
    const char* fault;  // what a pass would mean
    nlohmann::json body;
    int status;
  };
  // The status separates two faults: 401 for a token that opens nothing, 400 for a request that
  // carries none. The three 401 cases look the same from outside, so the answer's status does not
  // tell whether a link ever existed.
  const std::vector<Case> cases = {
      {"an expired link signs in", {{"token", "expired-token-of-late"}}, 401},
      {"a removed user's pending link signs in", {{"token", "token-of-a-removed-user"}}, 401},
      {"an unknown token signs someone in", {{"token", "no-such-token-anywhere"}}, 401},
      {"a missing token is taken for one", nlohmann::json::object(), 400},
      {"an empty token is taken for one", {{"token", ""}}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    HttpResponse r = verify(*server, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_FALSE(r.header("Set-Cookie"));
  }
}

TEST_F(SignInTest, RequestedLinkArrivesByMailAndSignsTheUserIn) {
  add_user("alice@example.com");
  // Typed with other capitals and stray spaces, as people do.
  HttpResponse asked = ask_link(*server, "  ALICE@Example.COM ");
  ASSERT_EQ(asked.status, 204) << asked.body;
  // The answer does not wait for delivery to the sink, so the message may still be on its way
  // here.
  auto messages = mail->wait_for(1);
  ASSERT_EQ(messages.size(), 1u);
  const Mail sent = read_mail(messages[0]);
  // The mail goes to the address as stored, not as typed in the request.
  EXPECT_EQ(sent.envelope_to, "alice@example.com");
  EXPECT_NE(sent.headers.find("\r\nTo: alice@example.com\r\n"), std::string::npos) << sent.headers;
  // Quoted-printable writes the "=" of "?token=" as "=3D", so the link can only be found in the
  // decoded text.
  const std::string token = link_token(sent.text);
  ASSERT_FALSE(token.empty()) << "no link on the public origin in:\n" << sent.text;

  HttpResponse signed_in = verify(*server, {{"token", token}});
  ASSERT_EQ(signed_in.status, 204) << signed_in.body;
  const nlohmann::json who = me(*server, session_cookie_of(signed_in));
  EXPECT_EQ(who.value("email", ""), "alice@example.com");
  EXPECT_EQ(who.value("role", ""), "user");
}

TEST_F(SignInTest, UnknownAndRemovedAddressesLookAlikeAndGetNoMail) {
  add_user("alice@example.com");
  // Bob signs in before he is removed, so that there is a live cookie whose end can be checked.
  const std::string bobs_cookie = sign_in("bob@example.com");
  remove_user("bob@example.com");
  EXPECT_EQ(server->get("/api/auth/me", from_public(bobs_cookie)).status, 401) << "a removed user stays signed in";
  HttpResponse unknown = ask_link(*server, "nobody@example.com");
  HttpResponse removed = ask_link(*server, "bob@example.com");
  // The known address has to be asked last: its message is what shows that the two requests before
  // it sent nothing.
  HttpResponse known = ask_link(*server, "alice@example.com");
  for (const HttpResponse* r : {&unknown, &removed, &known}) {
    EXPECT_EQ(r->status, 204) << r->body;
    // Status and body are the same for all three, so the answer does not reveal who has an
    // account.
    EXPECT_EQ(r->body, known.body);
  }
  // Mail leaves in order: once the last request's message is in, the earlier ones would be too.
  auto messages = mail->wait_for(1);
  // Exactly one: a second message would be one sent to the unknown or the removed address.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(read_mail(messages[0]).envelope_to, "alice@example.com");
}

TEST_F(SignInTest, LinkRequestsThatAreNoAddressAnswer422) {
  // In turn: text that is no address, an empty one, a number in place of text, and no field at
  // all. The number checks that a wrong type is refused like a wrong value instead of causing a
  // server error.
  for (const nlohmann::json& body : {nlohmann::json{{"email", "not-an-address"}}, nlohmann::json{{"email", ""}},
                                     nlohmann::json{{"email", 42}}, nlohmann::json::object()}) {
    SCOPED_TRACE(body.dump());
    HttpResponse r = server->post_json("/api/auth/magic-link/request", body, from_public());
    EXPECT_EQ(r.status, 422) << r.body;
  }
}

TEST_F(SignInTest, LinkRequestsAreLimitedPerAddressAndPerClient) {
  add_user("alice@example.com");
  add_user("carol@example.com");
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(ask_link(*server, "alice@example.com").status, 204) << "request " << i;
  EXPECT_EQ(ask_link(*server, "alice@example.com").status, 429) << "a sixth link for one address in 15 minutes";
  // Sent from another client, so only the limit on the address can refuse it. It also leaves the
  // first client's count at six.
  EXPECT_EQ(ask_link(*server, "ALICE@example.com", "203.0.113.9").status, 429) << "the address limit ignores case";

  // The client has made 6 requests: 14 more for other addresses pass, the 21st does not. The proxy
  // appends the address it saw: entries the client wrote before it change nothing.
  for (int i = 0; i < 14; ++i) {
    // Each address is new, so the limit of five per address cannot interfere. They belong to no
    // user and send no mail, yet they count for the client: 6 + 14 = 20. The refused sixth request
    // is part of that sum; were it left out, the next request would be the 20th and would pass.
    const std::string other = "someone" + std::to_string(i) + "@example.com";
    EXPECT_EQ(ask_link(*server, other, "10.0.0." + std::to_string(i) + ", 198.51.100.20").status, 204) << other;
  }
  // Carol has not asked before, so her own limit is untouched and the refusal can only come from
  // the client's. The same request from the other client, which has made just one so far, passes
  // on the next line.
  EXPECT_EQ(ask_link(*server, "carol@example.com").status, 429) << "a 21st request from one client";
  EXPECT_EQ(ask_link(*server, "carol@example.com", "203.0.113.9").status, 204) << "another client is not limited";

  // Refused requests sent nothing: carol's mail comes right after alice's five.
  auto messages = mail->wait_for(6);
  // Five for alice and one for carol. Counting from zero, the fifth of alice's is at index 4 and
  // carol's at index 5.
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(read_mail(messages[4]).envelope_to, "alice@example.com");
  EXPECT_EQ(read_mail(messages[5]).envelope_to, "carol@example.com");
}

TEST_F(SignInTest, WorkspaceRoutesNeedASignedInUserWhoeverAsks) {
  // The upload claims a large body and sends none: the refusal must come without reading it.
  const std::string upload_head = "POST /api/sessions/any/documents HTTP/1.1\r\nContent-Type: multipart/form-data; "
                                  "boundary=x\r\nContent-Length: 50000000\r\nConnection: close\r\n";
  struct Sender {
    const char* who;
    Headers headers;
  };
  // This one has no proxy headers, so it arrives as a request from this machine. Neither that nor
  // a made-up cookie may stand in for signing in.
  Headers local_forged = {{"Cookie", "brisel_session=forged-token"}};
  const std::vector<Sender> senders = {
      {"this machine", {}},
      {"the public side", from_public()},
      {"a forged cookie", local_forged},
  };
  for (const auto& sender : senders) {
    SCOPED_TRACE(sender.who);
    EXPECT_EQ(server->get("/api/sessions", sender.headers).status, 401);
    EXPECT_EQ(server->post_json("/api/sessions", {{"name", "x"}}, sender.headers).status, 401);
    EXPECT_EQ(server->get("/api/documents/x/status", sender.headers).status, 401);
    std::string upload = upload_head;
    // HTTP/1.1 requires exactly one Host. The public sender brings its own, and the other two get
    // the loopback address here.
    bool has_host = false;
    for (const auto& [name, value] : sender.headers) {
      upload += name + ": " + value + "\r\n";
      has_host |= name == "Host";
    }
    if (!has_host) upload += "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
    // The added line end makes the blank line that closes the headers. A server that waited for
    // the 50,000,000 announced bytes would not answer before the deadline.
    EXPECT_EQ(exchange_raw(server->port(), upload + "\r\n", std::chrono::seconds(60)).status, 401);
  }

  // What one needs to reach the sign-in screen stays open.
  EXPECT_EQ(server->get("/health", from_public()).status, 200);
  EXPECT_EQ(server->get("/api/setup/status", from_public()).json().value("configured", false), true);
  // This route can be reached without a cookie too, but with nobody signed in its answer is 401,
  // which is how the page learns that it has to show the sign-in screen.
  EXPECT_EQ(server->get("/api/auth/me", from_public()).status, 401);
  // The page folder holds only index.html. An address such as /sessions/abc names no file and must
  // still answer with the page, so that reloading it or opening it from a bookmark works.
  for (const char* page_path : {"/", "/index.html", "/sessions/abc"}) {
    HttpResponse r = server->get(page_path, from_public());
    EXPECT_EQ(r.status, 200) << page_path;
    EXPECT_NE(r.body.find("<title>Brisel</title>"), std::string::npos) << page_path;
  }
}

TEST_F(SignInTest, AnotherUsersSessionAndDocumentAnswerAsAbsent) {
  const std::string bob = sign_in("bob@example.com");
  const std::string alice = sign_in("alice@example.com");
  const std::string bobs_session = create_session(bob, "Dossier de Bob");
  // The text contains a name and an e-mail address so that processing finds something to replace.
  // Without a mapping, the checks on Bob's mappings would have nothing to work on.
  HttpResponse uploaded = server->upload(
      bobs_session, {{"lettre.txt", "Jean Dupont habite à Lyon. Écrivez-lui : jean.dupont@example.com\n"}}, from_public(bob));
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  const std::string bobs_document = uploaded.json()["documents"][0].value("id", "");
  // The mappings read below come out of processing, so the document must be finished first. It
  // also keeps them from changing between this copy and the comparison at the end.
  ASSERT_EQ(settled_status(*server, bob, bobs_document), "done");
  const std::string alices_session = create_session(alice, "Dossier d'Alice");
  const nlohmann::json bobs_mappings = server->get(session_path_of(bobs_session) + "/mappings", from_public(bob)).json();
  ASSERT_TRUE(bobs_mappings.is_array() && !bobs_mappings.empty()) << bobs_mappings.dump();
  // The id goes into a path further down, so it is written out as text: 7 becomes "7".
  const std::string bobs_mapping = bobs_mappings[0]["id"].dump();

  struct Case {
    std::string method;
    std::string target;
    std::string body;
    const char* detail;
  };
  const std::string session_path = session_path_of(bobs_session);
  const std::string document_path = "/api/documents/" + bobs_document;
  // The answer is 404 with the words used for something absent, and not 403, which would confirm
  // that the id exists. Reading, changing and deleting are all tried, because each route has to
  // make the check. The deletions also prepare the end of the test, where Bob's data must still be
  // there.
  const std::vector<Case> cases = {
      {"GET", session_path + "/documents", "", "Session not found"},
      {"PATCH", session_path, R"({"name": "Pris"})", "Session not found"},
      {"DELETE", session_path, "", "Session not found"},
      {"GET", session_path + "/export?format=md&document_id=" + bobs_document, "", "Session not found"},
      {"POST", session_path + "/search", R"({"query": "Dupont"})", "Session not found"},
      {"GET", document_path + "/content", "", "Document not found"},
      {"GET", document_path + "/status", "", "Document not found"},
      {"DELETE", document_path, "", "Document not found"},
  };
  // Two of the requests carry a JSON body, so the type is added to the headers they all share.
  Headers as_alice = from_public(alice);
  as_alice.emplace_back("Content-Type", "application/json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    HttpResponse r = server->send(c.method, c.target, c.body, as_alice);
    EXPECT_EQ(r.status, 404) << r.body;
    EXPECT_EQ(r.json().value("detail", ""), c.detail) << r.body;
  }
  // Her own session opens no way to his document or his mappings.
  const std::string own_path = session_path_of(alices_session);
  // The session in the path is Alice's own, so checking its owner is not enough: the document, and
  // the mapping in the next request, must also belong to that session.
  HttpResponse through_own = server->get(own_path + "/export?format=md&document_id=" + bobs_document, from_public(alice));
  EXPECT_EQ(through_own.status, 404) << through_own.body;
  through_own = server->send("PATCH", own_path + "/mappings/" + bobs_mapping, R"({"action": "deanonymize"})", as_alice);
  EXPECT_EQ(through_own.status, 404) << through_own.body;

  // Each lists only their own, and Bob's are as he left them.
  auto listed = sessions_of(*server, alice);
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0].value("id", ""), alices_session);
  listed = sessions_of(*server, bob);
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0].value("name", ""), "Dossier de Bob");
  // The refused deletions and the refused change must have left no trace: the document is listed,
  // its content can be read, and the mappings equal the copy taken at the start.
  auto documents = server->get(session_path + "/documents", from_public(bob)).json();
  EXPECT_TRUE(documents.is_array() && documents.size() == 1) << documents.dump();
  HttpResponse content = server->get(document_path + "/content", from_public(bob));
  EXPECT_EQ(content.status, 200) << content.body;
  EXPECT_EQ(server->get(session_path + "/mappings", from_public(bob)).json(), bobs_mappings);
}

TEST_F(SignInTest, LogoutClearsTheCookieAndEndsOnlyThatBrowsersSession) {
  // Two sign-ins of one user give two independent web sessions, like two browsers.
  const std::string cookie = sign_in(kAdminEmail);
  const std::string other_browser = sign_in(kAdminEmail);
  HttpResponse out = server->post_json("/api/auth/logout", nlohmann::json::object(), from_public(cookie));
  EXPECT_EQ(out.status, 204) << out.body;
  // An empty value with Max-Age=0 makes the browser drop the cookie. The path has to be the one it
  // was set with, otherwise the browser would keep the old cookie beside this one.
  EXPECT_TRUE(std::regex_match(out.header("Set-Cookie").value_or(""),
                               std::regex("brisel_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax; Secure")))
      << out.header("Set-Cookie").value_or("no Set-Cookie");
  // The old cookie is sent again as if the browser had kept it. The refusal shows that the session
  // has ended on the server and was not just cleared in the browser.
  EXPECT_EQ(server->get("/api/auth/me", from_public(cookie)).status, 401);
  EXPECT_EQ(server->get("/api/sessions", from_public(cookie)).status, 401);
  EXPECT_EQ(me(*server, other_browser).value("email", ""), kAdminEmail);
}

TEST_F(SignInBeforeSetupTest, OnlyThisMachineReachesTheWorkspace) {
  const std::string port = std::to_string(server->port());
  struct Case {
    Headers headers;
    int status;
  };
  // Before setup there are no users, so the place a request comes from decides. Headers that show
  // a proxy give 403, a host name the server does not know gives 421, and both loopback names with
  // the right port get in without a cookie.
  const std::vector<Case> cases = {
      {{{"X-Forwarded-For", "198.51.100.20"}}, 403},
      {{{"Forwarded", "for=198.51.100.20;proto=https"}}, 403},
      {{{"Host", kPublicHost}}, 421},  // no public address is known yet
      {{{"Host", "localhost:" + port}}, 200},
      {{{"Host", "127.0.0.1:" + port}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.front().first + ": " + c.headers.front().second);
    EXPECT_EQ(server->get("/api/sessions", c.headers).status, c.status);
  }
}

TEST_F(SignInBeforeSetupTest, SessionsMadeBeforeSetupBecomeTheAdministrators) {
  // Made without a cookie, which works only before setup. At this point the session has no user it
  // could belong to.
  const std::string early = server->create_session("Avant la configuration");
  // Setup is completed here by hand because this fixture's SetUp leaves it out.
  admin_token = complete_setup();
  HttpResponse signed_in = verify(*server, {{"token", admin_token}});
  ASSERT_EQ(signed_in.status, 204) << signed_in.body;
  auto listed = sessions_of(*server, session_cookie_of(signed_in));
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  // Comparing the id shows that it is the early session itself, handed over to the administrator,
  // and not a new one.
  EXPECT_EQ(listed[0].value("id", ""), early);
  // A user added later sees an empty list, so the early session went to the administrator alone
  // and was not left open to everyone.
  EXPECT_EQ(sessions_of(*server, sign_in("colleague@example.com")).size(), 0u);
  // Sent without proxy headers, as a local request that would have been let in before setup.
  EXPECT_EQ(server->get("/api/sessions/" + early + "/documents").status, 401) << "this machine needs a cookie now";
}

}  // namespace
}  // namespace itest
