// Passkeys through the real service, answered by a software authenticator with real keys: adding
// one, signing in with it, the ceremonies' refusals, the list and removing one.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../unit/auth/test_authenticator.hpp"
#include "auth/base64url.hpp"
#include "sign_in_fixture.hpp"
#include "store/passkeys.hpp"

namespace itest {
namespace {

namespace auth = brisel::auth;
namespace support = brisel::auth::testing_support;
using support::Bytes;
using support::TestAuthenticator;

// Both forms give the base64url text in which the JSON bodies carry binary values; the second
// copies its characters into bytes first.
std::string b64(const Bytes& bytes) { return auth::base64url_encode(bytes); }
std::string b64(std::string_view text) { return b64(Bytes(text.begin(), text.end())); }

// A credential id of our own choosing, so that several authenticators never share one.
Bytes credential(std::uint8_t seed) { return Bytes(16, seed); }

// What a ceremony's start answered.
struct Begun {
  // The finish request sends this id back so that the server can find the ceremony. The challenge
  // below is the decoded form of the one in the options, ready for the authenticator.
  std::string challenge_id;
  nlohmann::json options;
  Bytes challenge;
};

// Starts a ceremony and keeps what its finish needs. It returns a value, so it can only use
// EXPECT: after a failure it hands back empty fields and the caller goes on.
Begun begin(const Server& server, const std::string& ceremony, const std::string& cookie) {
  HttpResponse r = server.post_json("/api/auth/passkey/" + ceremony + "/begin", nlohmann::json::object(),
                                    from_public(cookie));
  EXPECT_EQ(r.status, 200) << ceremony << ": " << r.body;
  Begun begun;
  auto body = r.json();
  if (!body.is_object()) return begun;
  begun.challenge_id = body.value("challenge_id", "");
  begun.options = body.value("options", nlohmann::json::object());
  // A challenge that is missing or does not decode stays empty or is no match, which leaves the
  // ceremony's finish to fail.
  if (auto challenge = auth::base64url_decode(begun.options.value("challenge", ""))) begun.challenge = *challenge;
  return begun;
}

// A text of the start's options by JSON pointer ("/rp/id"), "" when absent.
std::string option(const Begun& begun, const char* pointer) {
  return begun.options.value(nlohmann::json::json_pointer(pointer), std::string());
}

// The authenticator's answer as a browser on the public origin gets it, for that credential.
support::Answer answer_to(const TestAuthenticator& key, const Begun& begun, auth::Ceremony ceremony,
                          const Bytes& credential_id) {
  // Host, origin and challenge are the ones a genuine browser would use, so an answer is correct
  // until a test changes it. The credential id is then replaced by the caller's.
  support::Answer answer = key.answer_for({kPublicHost, kPublicOrigin, begun.challenge, false}, ceremony);
  answer.credential_id = credential_id;
  return answer;
}

nlohmann::json registration_body(const TestAuthenticator& key, const support::Answer& answer,
                                  const std::string& challenge_id, const std::string& label) {
  // The registration is made from the answer here, so a test that wants a wrong origin must change
  // the answer before calling this.
  const support::Registration made = key.registration(answer);
  return {{"challenge_id", challenge_id},
          {"label", label},
          {"credential",
           {{"id", b64(answer.credential_id)},
            {"rawId", b64(answer.credential_id)},
            {"type", "public-key"},
            {"response", {{"clientDataJSON", b64(made.client_data_json)}, {"attestationObject", b64(made.attestation_object)}}}}}};
}

nlohmann::json assertion_body(const TestAuthenticator& key, const support::Answer& answer,
                              const std::string& challenge_id, const std::string& user_handle) {
  // The signature is made at this point, over the answer as it stands. Changes to the answer must
  // come earlier, while the JSON returned can still be altered without being signed again.
  const support::Assertion made = key.assertion(answer);
  return {{"challenge_id", challenge_id},
          {"credential",
           {{"id", b64(answer.credential_id)},
            {"rawId", b64(answer.credential_id)},
            {"type", "public-key"},
            {"response",
             {{"clientDataJSON", b64(made.client_data_json)},
              {"authenticatorData", b64(made.authenticator_data)},
              {"signature", b64(made.signature)},
              {"userHandle", user_handle}}}}}};
}

// Runs whole ceremonies for the tests: begin gives a challenge, the authenticator answers it, the
// answer becomes a JSON body and finish posts it. The helpers return the outcome of finish without
// judging it, so the same path serves accepted and refused attempts.
class PasskeyTest : public SignInServerTest {
 protected:
  struct Registered {
    // Left unchecked, because some tests expect a refusal here.
    HttpResponse finish;
    std::string user_handle;  // base64url, as register/begin named the user
  };

  Registered register_key(const std::string& cookie, const TestAuthenticator& key, const Bytes& credential_id,
                          const std::string& label = "") {
    // Each call begins a ceremony of its own, so a refusal cannot come from a challenge used by an
    // earlier call.
    const Begun begun = begin(*server, "register", cookie);
    const auto answer = answer_to(key, begun, auth::Ceremony::registration, credential_id);
    return {finish("register", registration_body(key, answer, begun.challenge_id, label), cookie),
            option(begun, "/user/id")};
  }

  // The finish body of a sign-in with the passkey, `change` applied to the answer before it is signed.
  nlohmann::json assertion_for(const TestAuthenticator& key, const Bytes& credential_id, std::uint32_t sign_count,
                               const std::string& user_handle,
                               const std::function<void(support::Answer&)>& change = {}) {
    // Begun without a cookie, as by someone who is not signed in yet.
    const Begun begun = begin(*server, "authenticate", "");
    auto answer = answer_to(key, begun, auth::Ceremony::assertion, credential_id);
    answer.sign_count = sign_count;
    // Runs after the counter is set, so a change can override it too. The test for an empty
    // function is needed because calling one would throw.
    if (change) change(answer);
    return assertion_body(key, answer, begun.challenge_id, user_handle);
  }

  // The cookie may be left out, which is the normal case for a sign-in; a registration needs the
  // one of the account that began it.
  HttpResponse finish(const std::string& ceremony, const nlohmann::json& body, const std::string& cookie = "") {
    return server->post_json("/api/auth/passkey/" + ceremony + "/finish", body, from_public(cookie));
  }

  nlohmann::json passkeys_of(const std::string& cookie) {
    HttpResponse r = server->get("/api/auth/passkeys", from_public(cookie));
    EXPECT_EQ(r.status, 200) << r.body;
    auto listed = r.json();
    // An answer that is no array becomes an empty list, so callers see a wrong size instead of an
    // exception.
    return listed.is_array() ? listed : nlohmann::json::array();
  }
};

using PasskeyBeforeSetupTest = UnconfiguredServerTest;

TEST_F(PasskeyTest, EachAlgorithmRegistersAndSignsIn) {
  struct Case {
    const char* name;
    int algorithm;
  };
  const std::vector<Case> cases = {
      {"es256", auth::cose_algorithm::es256}, {"eddsa", auth::cose_algorithm::eddsa}, {"rs256", auth::cose_algorithm::rs256}};
  // The accounts share one server, so each round takes another credential id: 1, 2, then 3.
  std::uint8_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One account for each algorithm, which is why its list holds a single passkey below.
    const std::string email = std::string(c.name) + "@example.com";
    const std::string cookie = sign_in(email);
    const TestAuthenticator key(c.algorithm);
    const Bytes id = credential(seed++);

    const Begun begun = begin(*server, "register", cookie);
    EXPECT_EQ(option(begun, "/rp/id"), kPublicHost);
    EXPECT_EQ(option(begun, "/user/name"), email);
    EXPECT_EQ(begun.challenge.size(), 32u);
    std::set<int> offered;
    // The authenticator's algorithm must be among those the server offers, or a real browser would
    // have no reason to use it.
    for (const auto& param : begun.options.value("pubKeyCredParams", nlohmann::json::array())) offered.insert(param.value("alg", 0));
    EXPECT_TRUE(offered.count(c.algorithm)) << begun.options.dump();
    const auto answer = answer_to(key, begun, auth::Ceremony::registration, id);
    // The label is sent with blanks on both sides and must be listed without them.
    HttpResponse added = finish("register", registration_body(key, answer, begun.challenge_id, "  Clé " + email + " "), cookie);
    ASSERT_EQ(added.status, 204) << added.body;

    auto listed = passkeys_of(cookie);
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["label"], "Clé " + email);
    EXPECT_TRUE(listed[0]["created_at"].is_string()) << listed.dump();
    // Empty until the first sign-in; the same field is read again after it and must then hold a
    // date.
    EXPECT_TRUE(listed[0]["last_used_at"].is_null()) << listed.dump();

    const std::string handle = option(begun, "/user/id");
    // No cookie goes with this request, so the session that follows comes from the passkey alone.
    // The counter, 41, is looked for in the database below.
    HttpResponse signed_in = finish("authenticate", assertion_for(key, id, 41, handle));
    ASSERT_EQ(signed_in.status, 204) << signed_in.body;
    const std::string new_cookie = session_cookie_of(signed_in);
    ASSERT_FALSE(new_cookie.empty());
    // Asks who the new cookie belongs to, which shows that the passkey opened its own account.
    HttpResponse who = server->get("/api/auth/me", from_public(new_cookie));
    EXPECT_EQ(who.json().value("email", ""), email) << who.body;
    EXPECT_TRUE(passkeys_of(cookie)[0]["last_used_at"].is_string());
    auto db = database();
    // Reads the stored passkey directly. If the answer had no id, 0 would be used and the size
    // check would stop the test.
    auto stored = brisel::store::user_passkeys(db, who.json().value("id", std::int64_t{0}));
    ASSERT_TRUE(stored && stored->size() == 1u);
    EXPECT_EQ(stored->front().sign_count, 41u) << "the counter is what the next sign-in is checked against";
  }
}

TEST_F(PasskeyTest, RefusedAssertionsSignNobodyIn) {
  const std::string alice = sign_in("alice@example.com");
  const std::string bob = sign_in("bob@example.com");
  const TestAuthenticator key(auth::cose_algorithm::es256);
  const TestAuthenticator other_key(auth::cose_algorithm::es256);
  const Bytes id = credential(0xA1);
  const Registered alices = register_key(alice, key, id);
  ASSERT_EQ(alices.finish.status, 204) << alices.finish.body;
  const Registered bobs = register_key(bob, other_key, credential(0xB1));
  ASSERT_EQ(bobs.finish.status, 204) << bobs.finish.body;
  // This sign-in stores the counter 5. The case with counter 3 depends on it, as there would
  // otherwise be no later value to fall behind.
  ASSERT_EQ(finish("authenticate", assertion_for(key, id, 5, alices.user_handle)).status, 204);

  struct Case {
    const char* fault;  // what a pass would mean
    // Applied before signing, so the signature covers the changed origin, site or counter and
    // cannot be what gives the case away.
    std::function<void(support::Answer&)> change_answer;
    std::string user_handle;
  };
  // Each case departs from a valid sign-in in one respect. For bob the answer is left alone and
  // only the user handle is his, so the passkey and the named account disagree.
  const std::vector<Case> cases = {
      {"an assertion made for another origin signs in", [](auto& a) { a.origin = "https://evil.example"; }, alices.user_handle},
      {"an assertion made for another site signs in", [](auto& a) { a.rp_id = "evil.example"; }, alices.user_handle},
      {"a counter that went back signs in (a cloned key)", [](auto& a) { a.sign_count = 3; }, alices.user_handle},
      {"alice's passkey signs in bob", {}, bobs.user_handle},
      {"an unknown credential signs in", [](auto& a) { a.credential_id = credential(0xEE); }, alices.user_handle},
      {"another key's signature is accepted", [&](auto& a) { a.signer = other_key.key(); }, alices.user_handle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // The counter is 6, ahead of the stored 5, so it does not cause a refusal except where the
    // case sets it back to 3.
    HttpResponse r = finish("authenticate", assertion_for(key, id, 6, c.user_handle, c.change_answer));
    EXPECT_EQ(r.status, 401) << r.body;
    // A refusal must not carry a session either, whatever its status says.
    EXPECT_FALSE(r.header("Set-Cookie"));
  }

  // A registration's challenge is no sign-in challenge.
  const Begun registering = begin(*server, "register", alice);
  // A complete sign-in body with its own valid challenge, in which only the id is then swapped for
  // that of the registration.
  nlohmann::json mixed = assertion_for(key, id, 6, alices.user_handle);
  mixed["challenge_id"] = registering.challenge_id;
  EXPECT_EQ(finish("authenticate", mixed).status, 401);

  // Refused attempts stored no counter: 6 is still ahead of the last good 5. Its body, sent again,
  // finds its challenge spent.
  const nlohmann::json good = assertion_for(key, id, 6, alices.user_handle);
  EXPECT_EQ(finish("authenticate", good).status, 204);
  HttpResponse replayed = finish("authenticate", good);
  EXPECT_EQ(replayed.status, 401) << replayed.body;
}

TEST_F(PasskeyTest, RefusedRegistrationsAddNothing) {
  const std::string alice = sign_in("alice@example.com");
  const std::string bob = sign_in("bob@example.com");
  const TestAuthenticator key(auth::cose_algorithm::eddsa);
  // Registered properly, so that there is a credential to collide with and one passkey to count at
  // the end.
  const Registered first = register_key(alice, key, credential(1));
  ASSERT_EQ(first.finish.status, 204) << first.finish.body;

  // Starting a registration needs a session, unlike starting a sign-in.
  EXPECT_EQ(server->post_json("/api/auth/passkey/register/begin", nlohmann::json::object(), from_public()).status, 401);

  // Bob finishes the ceremony Alice began: the passkey would land on the wrong account.
  const Begun alices_begun = begin(*server, "register", alice);
  const auto for_alice = answer_to(key, alices_begun, auth::Ceremony::registration, credential(2));
  // Signed in as the wrong account gives 400, while the next line, with no session at all, gives
  // 401.
  EXPECT_EQ(finish("register", registration_body(key, for_alice, alices_begun.challenge_id, ""), bob).status, 400);
  EXPECT_EQ(finish("register", registration_body(key, for_alice, alices_begun.challenge_id, ""), "").status, 401);

  // Both attempts run a fresh and correct ceremony, so the credential id is the only thing wrong.
  // An id may be registered once over all accounts, and not once for each.
  EXPECT_EQ(register_key(alice, key, credential(1)).finish.status, 409) << "the same credential twice";
  EXPECT_EQ(register_key(bob, key, credential(1)).finish.status, 409) << "someone else's credential";

  const Begun evil_begun = begin(*server, "register", alice);
  // The origin is changed between answering and building the body, so the client data really names
  // the other site.
  auto evil = answer_to(key, evil_begun, auth::Ceremony::registration, credential(3));
  evil.origin = "https://evil.example";
  EXPECT_EQ(finish("register", registration_body(key, evil, evil_begun.challenge_id, ""), alice).status, 400);

  // Malformed bodies, for both ceremonies' finish.
  struct Case {
    const char* label;
    // Chooses both the kind of body that is built and the route it is posted to.
    const char* ceremony;
    std::function<void(nlohmann::json&)> change;
  };
  // Each change spoils one member of a body that is otherwise complete. "+" and "/" belong to
  // ordinary base64, where base64url has "-" and "_", and padding with "=" is refused as well.
  const std::vector<Case> cases = {
      {"register: no response", "register", [](auto& b) { b["credential"].erase("response"); }},
      {"register: attestation not base64url", "register", [](auto& b) { b["credential"]["response"]["attestationObject"] = "a+b/"; }},
      {"register: client data padded", "register", [](auto& b) { b["credential"]["response"]["clientDataJSON"] = "YWJj="; }},
      {"register: no challenge id", "register", [](auto& b) { b.erase("challenge_id"); }},
      {"authenticate: no response", "authenticate", [](auto& b) { b["credential"].erase("response"); }},
      {"authenticate: signature not base64url", "authenticate", [](auto& b) { b["credential"]["response"]["signature"] = "!!"; }},
      {"authenticate: rawId not base64url", "authenticate", [](auto& b) { b["credential"]["rawId"] = "a b"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    nlohmann::json body;
    if (std::string(c.ceremony) == "register") {
      // A new ceremony for each case, so that the refusal is about the body's form and not about a
      // spent challenge.
      const Begun begun = begin(*server, "register", alice);
      body = registration_body(key, answer_to(key, begun, auth::Ceremony::registration, credential(4)), begun.challenge_id, "");
    } else {
      // Uses the passkey that is really registered, with a counter ahead of any stored one, so
      // that only the damaged member is wrong.
      body = assertion_for(key, credential(1), 9, first.user_handle);
    }
    c.change(body);
    // A malformed body gives 400 for sign-ins too, apart from the 401 of a well-formed assertion
    // that is refused.
    EXPECT_EQ(finish(c.ceremony, body, alice).status, 400);
  }
  // Counted after all the refusals: Alice keeps her first passkey and Bob never got one.
  EXPECT_EQ(passkeys_of(alice).size(), 1u);
  EXPECT_EQ(passkeys_of(bob).size(), 0u);
}

TEST_F(PasskeyTest, RemovingTakesOnlyOnesOwnAndItSignsInNoMore) {
  const std::string alice = sign_in("alice@example.com");
  const std::string bob = sign_in("bob@example.com");
  const TestAuthenticator first(auth::cose_algorithm::es256), second(auth::cose_algorithm::rs256), bobs_key(auth::cose_algorithm::eddsa);
  // The labels tell the two passkeys apart once one of them is removed.
  const Registered kept = register_key(alice, first, credential(1), "Portable");
  ASSERT_EQ(kept.finish.status, 204);
  ASSERT_EQ(register_key(alice, second, credential(2), "Téléphone").finish.status, 204);
  ASSERT_EQ(register_key(bob, bobs_key, credential(3)).finish.status, 204);

  // excludeCredentials names exactly her passkeys, so that her authenticators do not register twice.
  std::set<std::string> excluded;
  // Begins a registration only to read its options; it is never finished.
  for (const auto& entry : begin(*server, "register", alice).options.value("excludeCredentials", nlohmann::json::array()))
    excluded.insert(entry.value("id", ""));
  EXPECT_EQ(excluded, (std::set<std::string>{b64(credential(1)), b64(credential(2))}));

  auto listed = passkeys_of(alice);
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  // Relies on the list giving the older passkey first: "Portable" is removed here and "Téléphone"
  // must be what remains.
  const std::string removed_id = listed[0].value("id", "");
  const std::string bobs_id = passkeys_of(bob)[0].value("id", "");
  EXPECT_EQ(server->del("/api/auth/passkeys/" + removed_id, from_public(alice)).status, 204);
  listed = passkeys_of(alice);
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["label"], "Téléphone");
  // Key, handle and counter are all right for this passkey, so the refusal comes from its removal.
  EXPECT_EQ(finish("authenticate", assertion_for(first, credential(1), 7, kept.user_handle)).status, 401);

  // Someone else's passkey, an id that is no number and one already removed all give the same 404,
  // so the answer does not reveal that Bob's exists.
  for (const std::string& id : {bobs_id, std::string("abc"), removed_id}) {
    SCOPED_TRACE(id);
    HttpResponse r = server->del("/api/auth/passkeys/" + id, from_public(alice));
    EXPECT_EQ(r.status, 404) << r.body;
  }
  // Checks that Alice's request left Bob's passkey in place and was not merely answered with 404.
  EXPECT_EQ(passkeys_of(bob).size(), 1u);
  EXPECT_EQ(server->del("/api/auth/passkeys/" + bobs_id, from_public()).status, 401);
}

TEST_F(PasskeyBeforeSetupTest, CeremoniesWaitForSetup) {
  // Both ceremonies are refused at their start, with 409, as long as the server is not set up.
  for (const char* route : {"/api/auth/passkey/register/begin", "/api/auth/passkey/authenticate/begin"}) {
    SCOPED_TRACE(route);
    EXPECT_EQ(server->post_json(route, nlohmann::json::object()).status, 409);
  }
}

}  // namespace
}  // namespace itest
