// Passkeys: the WebAuthn ceremonies' start and finish for adding one and for signing in with one,
// and a user's list. The relying party is the public address setup named: its host is the
// relying party id and its origin the only one accepted.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/access.hpp"
#include "api/app.hpp"
#include "api/auth_answers.hpp"
#include "api/responses.hpp"
#include "auth/base64url.hpp"
#include "auth/webauthn.hpp"
#include "http/text_case.hpp"
#include "store/passkeys.hpp"
#include "store/users.hpp"

namespace brisel::api {

namespace {

// Body limit for the four ceremony routes, handed to the router when they are added.
constexpr std::size_t kMaxCeremonyBody = 64 * 1024;
// Compared with the label's size in bytes, after its outer spaces are trimmed.
constexpr std::size_t kMaxLabelBytes = 100;
constexpr int kCeremonyTimeoutMs = 300'000;  // the challenge book keeps a challenge 5 minutes

struct RelyingParty {
  std::string id;
  std::string origin;
};

// Gives nothing while no public address is set, and the ceremony handlers then answer
// `not_set_up`. The id is what follows "://" in the origin; the 3 skips those characters.
std::optional<RelyingParty> relying_party(const App& app) {
  auto origin = app.public_site->origin();
  if (!origin) return std::nullopt;
  return RelyingParty{origin->substr(origin->find("://") + 3), *origin};
}

// A user's handle in their passkeys: the id's eight bytes, big-endian; it names nobody.
std::vector<std::uint8_t> user_handle(std::int64_t user_id) {
  std::vector<std::uint8_t> handle(8);
  // Fills from the last byte backwards, taking the lowest eight bits each time: user 258 gives six
  // zero bytes, then 1 and 2. `authenticate_finish` compares against the same form, so changing it
  // would make the handles in existing passkeys stop matching.
  for (int i = 7; i >= 0; --i, user_id >>= 8) handle[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(user_id & 0xff);
  return handle;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
// A view over the vector's memory, without a copy: the vector must stay alive and unchanged while
// it is used.
std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A base64url member of the credential's `response` (or of the credential itself).
Result<std::vector<std::uint8_t>> binary_member(const nlohmann::json& object, std::string_view name) {
  // An absent member and one that is not a string get the same message; bad base64url gets its
  // own, with the decoder's reason.
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return brisel::error(fmt::format("credential: {} is missing", name));
  auto bytes = auth::base64url_decode(it->get<std::string>());
  if (!bytes) return brisel::error(fmt::format("credential: {} is not base64url: {}", name, bytes.error()));
  return bytes;
}

// Holds copies because the parsed body is local to `ceremony_body` and gone once that returns.
struct CeremonyBody {
  std::string challenge_id;
  nlohmann::json credential;
  nlohmann::json response;
};

// Checks the shape shared by both finish requests. Members particular to one ceremony, such as
// `attestationObject` or `signature`, are read later by its handler.
Result<CeremonyBody> ceremony_body(const http::Request& request) {
  auto body = json_object(request);
  if (!body) return brisel::error(body.error());
  auto challenge_id = string_member(*body, "challenge_id");
  if (!challenge_id) return brisel::error(challenge_id.error());
  auto credential = body->find("credential");
  if (credential == body->end() || !credential->is_object()) return brisel::error("credential: an object is expected");
  auto response = credential->find("response");
  if (response == credential->end() || !response->is_object())
    return brisel::error("credential: response is missing");
  if (credential->value("type", "") != "public-key") return brisel::error("credential: type must be \"public-key\"");
  return CeremonyBody{*challenge_id, *credential, *response};
}

// 400 is for a request that is malformed or a registration that fails its checks, 401 for a
// sign-in that is turned down.
http::Response bad_ceremony(std::string_view text) { return http::Response::error(400, text); }
http::Response refused(std::string_view text) { return http::Response::error(401, text); }

nlohmann::json credential_params() {
  nlohmann::json params = nlohmann::json::array();
  // COSE algorithm numbers, in order of preference: ES256, EdDSA, then RS256. An authenticator
  // uses the first one it supports.
  for (int algorithm : {-7, -8, -257}) params.push_back({{"type", "public-key"}, {"alg", algorithm}});
  return params;
}

// First half of adding a passkey: issues a challenge and returns the options the browser passes to
// the authenticator. Nothing is written to the passkey table until `register_finish`.
http::Response register_begin(App& app, const http::Request& request) {
  auto rp = relying_party(app);
  if (!rp) return not_set_up();
  if (auto refusal = require_user(request)) return *refusal;
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto user = store::find_user_by_id(**db, *request.user_id);
  if (!user) return internal_error(user.error());
  // The request can carry the id of a user whose row no longer exists, so the row is looked up and
  // its absence is answered as not signed in.
  if (!*user) return refused("Sign in first");
  auto existing = store::user_passkeys(**db, *request.user_id);
  if (!existing) return internal_error(existing.error());
  // The challenge is issued for this user and this ceremony; `register_finish` checks both when it
  // comes back.
  auto issued = app.sign_in.challenges.issue(auth::Ceremony::registration, *request.user_id,
                                             auth::ChallengeBook::Clock::now());
  if (!issued) return internal_error(issued.error());

  // Lists the user's passkeys so that an authenticator already holding one of them declines to
  // make a second for the same account.
  nlohmann::json exclude = nlohmann::json::array();
  for (const auto& passkey : *existing)
    exclude.push_back({{"type", "public-key"}, {"id", auth::base64url_encode(bytes_of(passkey.credential_id))}});
  // JSON has no byte type, so the user's handle, the challenge and the credential ids travel as
  // base64url, and the page has to turn them into bytes for the browser's call.
  nlohmann::json options = {
      {"rp", {{"id", rp->id}, {"name", "Brisel"}}},
      {"user", {{"id", auth::base64url_encode(user_handle((*user)->id))}, {"name", (*user)->email}, {"displayName", (*user)->email}}},
      {"challenge", auth::base64url_encode(issued->challenge)},
      {"pubKeyCredParams", credential_params()},
      {"timeout", kCeremonyTimeoutMs},
      {"authenticatorSelection", {{"residentKey", "preferred"}, {"userVerification", "preferred"}}},
      {"attestation", "none"},
      {"excludeCredentials", exclude}};
  // `challenge_id` must come back in the finish request: it is how the server finds the challenge
  // it issued.
  return http::Response::json(200, {{"options", options}, {"challenge_id", issued->challenge_id}});
}

// Absent, null and blank all mean no label, stored as none rather than as an empty text. "  Laptop
// " becomes "Laptop", and the length is checked after that trimming.
Result<std::optional<std::string>> label_member(const nlohmann::json& body) {
  auto it = body.find("label");
  if (it == body.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return brisel::error("label: a text or null is expected");
  std::string label(http::trim_spaces(it->get<std::string>()));
  if (label.size() > kMaxLabelBytes) return brisel::error(fmt::format("label: at most {} characters", kMaxLabelBytes));
  if (label.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(label));
}

// Second half of adding a passkey. The signed-in user, the pending challenge and the
// authenticator's answer have to agree before a row is written.
http::Response register_finish(App& app, const http::Request& request) {
  auto rp = relying_party(app);
  if (!rp) return not_set_up();
  if (auto refusal = require_user(request)) return *refusal;
  auto body = ceremony_body(request);
  if (!body) return bad_ceremony(body.error());
  // Parses the body a second time for the label. The dereference holds because `ceremony_body` has
  // just parsed the same request with success.
  auto label = label_member(*json_object(request));
  if (!label) return bad_ceremony(label.error());
  // Body and label are checked before this, so a malformed request is turned away without touching
  // the challenge book.
  auto pending = app.sign_in.challenges.take(body->challenge_id, auth::Ceremony::registration,
                                             auth::ChallengeBook::Clock::now());
  // The challenge must have been issued to the user who now finishes; one begun by another account
  // gets the same message as an expired one.
  if (!pending || pending->user_id != request.user_id)
    return bad_ceremony("This passkey request has expired or was used already. Try again.");
  auto client_data = binary_member(body->response, "clientDataJSON");
  if (!client_data) return bad_ceremony(client_data.error());
  auto attestation = binary_member(body->response, "attestationObject");
  if (!attestation) return bad_ceremony(attestation.error());

  // Checked against the relying party's id and origin and the challenge the server itself kept,
  // not values taken from the request.
  auto credential = auth::verify_registration({rp->id, rp->origin, pending->challenge, false}, text_of(*client_data),
                                              *attestation);
  if (!credential) return bad_ceremony(credential.error());
  store::PasskeyRow row;
  row.user_id = *request.user_id;
  // Id and key are binary; the strings carry their bytes as they are, zero bytes included, and
  // must not be treated as text.
  row.credential_id = std::string(text_of(credential->credential_id));
  row.public_key = std::string(text_of(credential->public_key_der));
  row.algorithm = credential->algorithm;
  // The counter's starting value; each later sign-in hands the stored one to `verify_assertion`
  // and then saves the new one.
  row.sign_count = credential->sign_count;
  row.label = *label;
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto added = store::add_passkey(**db, row, std::chrono::system_clock::now());
  if (!added) return internal_error(added.error());
  // A false result without an error means the credential is stored already, so it is a conflict
  // and not a server failure.
  if (!*added) return http::Response::error(409, "This passkey is registered already");
  return http::Response::no_content();
}

// First half of signing in. Nobody is known yet, so the challenge is issued without a user; the
// passkey presented in `authenticate_finish` tells who it is.
http::Response authenticate_begin(App& app, const http::Request&) {
  auto rp = relying_party(app);
  if (!rp) return not_set_up();
  auto issued = app.sign_in.challenges.issue(auth::Ceremony::assertion, std::nullopt, auth::ChallengeBook::Clock::now());
  if (!issued) return internal_error(issued.error());
  // No allowCredentials: the authenticator offers the passkeys it holds for this site.
  nlohmann::json options = {{"challenge", auth::base64url_encode(issued->challenge)},
                            {"timeout", kCeremonyTimeoutMs},
                            {"rpId", rp->id},
                            {"userVerification", "preferred"}};
  return http::Response::json(200, {{"options", options}, {"challenge_id", issued->challenge_id}});
}

// Second half of signing in: takes the challenge, finds the passkey by its raw id, checks its
// owner and signature, saves the counter and only then signs the user in.
http::Response authenticate_finish(App& app, const http::Request& request) {
  auto rp = relying_party(app);
  if (!rp) return not_set_up();
  auto body = ceremony_body(request);
  if (!body) return bad_ceremony(body.error());
  auto pending = app.sign_in.challenges.take(body->challenge_id, auth::Ceremony::assertion,
                                             auth::ChallengeBook::Clock::now());
  if (!pending) return refused("This sign-in request has expired or was used already. Try again.");
  // All four binary members are decoded before the database is opened, so a malformed credential
  // costs no connection.
  auto raw_id = binary_member(body->credential, "rawId");
  if (!raw_id) return bad_ceremony(raw_id.error());
  auto client_data = binary_member(body->response, "clientDataJSON");
  if (!client_data) return bad_ceremony(client_data.error());
  auto authenticator_data = binary_member(body->response, "authenticatorData");
  if (!authenticator_data) return bad_ceremony(authenticator_data.error());
  auto signature = binary_member(body->response, "signature");
  if (!signature) return bad_ceremony(signature.error());

  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  // The account comes from the stored row of this credential, not from a name or id the client
  // states.
  auto passkey = store::find_passkey(**db, text_of(*raw_id));
  if (!passkey) return internal_error(passkey.error());
  if (!*passkey) return refused("This passkey is not registered here");
  // The handle the authenticator keeps with the passkey must name the passkey's own user.
  if (auto handle = body->response.find("userHandle"); handle != body->response.end() && !handle->is_null()) {
    // An undecodable handle is refused like a wrong one. An absent or null one is accepted, since
    // WebAuthn lets an authenticator leave it out.
    auto bytes = binary_member(body->response, "userHandle");
    if (!bytes || *bytes != user_handle((*passkey)->user_id)) return refused("This passkey belongs to another user");
  }
  // The key, algorithm and counter are those saved at registration or last use, so the signature
  // is checked against what the server holds.
  auth::StoredCredential stored{bytes_of((*passkey)->public_key), (*passkey)->algorithm, (*passkey)->sign_count};
  auto outcome = auth::verify_assertion({rp->id, rp->origin, pending->challenge, false}, stored, text_of(*client_data),
                                        *authenticator_data, *signature);
  if (!outcome) return refused(outcome.error());
  // The new counter is saved before the sign-in is answered. If that fails there is no sign-in, so
  // the next one is not checked against an outdated count.
  if (auto st = store::passkey_used(**db, (*passkey)->id, outcome->sign_count, std::chrono::system_clock::now()); !st)
    return internal_error(st.error());
  return sign_in_answer(app, request, (*passkey)->user_id);
}

// Gives names and times only; the credential's id, public key and counter stay on the server.
http::Response list(App& app, const http::Request& request) {
  if (auto refusal = require_user(request)) return *refusal;
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto passkeys = store::user_passkeys(**db, *request.user_id);
  if (!passkeys) return internal_error(passkeys.error());
  nlohmann::json out = nlohmann::json::array();
  for (const auto& passkey : *passkeys) {
    // The id goes out as text because JavaScript numbers are exact only up to 2^53; `remove`
    // parses it back from the path. Label and last use are null when there is none.
    out.push_back({{"id", std::to_string(passkey.id)},
                   {"label", passkey.label ? nlohmann::json(*passkey.label) : nlohmann::json(nullptr)},
                   {"created_at", passkey.created_at},
                   {"last_used_at", passkey.last_used_at ? nlohmann::json(*passkey.last_used_at) : nlohmann::json(nullptr)}});
  }
  return http::Response::json(200, out);
}

// The row's own id is expected, as `list` gives it, not the credential id of the authenticator.
http::Response remove(App& app, const http::Request& request) {
  if (auto refusal = require_user(request)) return *refusal;
  const std::string& text = *request.param("id");
  std::int64_t id = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), id);
  // The whole text must be one number that fits: "12" passes, while "12a", an empty text and a
  // value beyond 64 bits are answered as not found.
  if (failure != std::errc() || end != text.data() + text.size()) return not_found("Passkey");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  // The signed-in user's id goes along with the passkey's, and when nothing was removed the answer
  // is not found.
  auto removed = store::remove_passkey(**db, *request.user_id, id);
  if (!removed) return internal_error(removed.error());
  if (!*removed) return not_found("Passkey");
  return http::Response::no_content();
}

}  // namespace

// The four ceremony routes share the body limit; the list and the removal read no body and keep
// the router's default options.
void add_passkey_routes(http::Router& router, App& app) {
  const http::RouteOptions ceremony{kMaxCeremonyBody};
  router.add("POST", "/api/auth/passkey/register/begin", [&app](http::Request& r) { return register_begin(app, r); }, ceremony);
  router.add("POST", "/api/auth/passkey/register/finish", [&app](http::Request& r) { return register_finish(app, r); }, ceremony);
  router.add("POST", "/api/auth/passkey/authenticate/begin", [&app](http::Request& r) { return authenticate_begin(app, r); }, ceremony);
  router.add("POST", "/api/auth/passkey/authenticate/finish", [&app](http::Request& r) { return authenticate_finish(app, r); }, ceremony);
  router.add("GET", "/api/auth/passkeys", [&app](http::Request& r) { return list(app, r); });
  router.add("DELETE", "/api/auth/passkeys/{id}", [&app](http::Request& r) { return remove(app, r); });
}

}  // namespace brisel::api
