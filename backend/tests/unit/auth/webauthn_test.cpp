/*
 * Runs whole passkey ceremonies against verify_registration and verify_assertion, with a software
 * authenticator on the other side. One test takes each key algorithm from registration to sign-in,
 * and another cuts and alters the bytes one position at a time. The rest is a table: play builds a
 * correct answer, lets a SceneCase change it, runs the ceremony and returns either the refusal
 * text or whether the user was verified. Refusals are compared by their exact text, so rewording a
 * message or reordering the verifier's checks can fail these cases.
 */
#include "auth/webauthn.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <stdexcept>
#include <string>

#include "test_authenticator.hpp"

namespace brisel::auth {
namespace {

using namespace testing_support;

// Registers the authenticator's key and returns what the server would store.
StoredCredential registered(const TestAuthenticator& authenticator, const Expectation& expected) {
  // Nothing is changed in this answer, so the stored counter is the default 1; a failure here
  // throws, because the helper has to return a value.
  auto reg = authenticator.registration(authenticator.answer_for(expected, Ceremony::registration));
  auto credential = verify_registration(expected, reg.client_data_json, reg.attestation_object);
  if (!credential) throw std::runtime_error(credential.error());
  return StoredCredential{credential->public_key_der, credential->algorithm, credential->sign_count};
}

// Unpacks the assertion into the verifier's argument order: client data, authenticator data,
// signature.
Result<AssertionOutcome> assert_with(const Expectation& expected, const StoredCredential& stored, const Assertion& a) {
  return verify_assertion(expected, stored, a.client_data_json, a.authenticator_data, a.signature);
}

// The parameter is a COSE algorithm number, handed straight to TestAuthenticator.
class EachAlgorithm : public ::testing::TestWithParam<int> {};

// The whole round for each kind of key: the kept key is the authenticator's own, and it checks
// the authenticator's signatures and nobody else's.
TEST_P(EachAlgorithm, RegistersThenSignsIn) {
  TestAuthenticator authenticator(GetParam());
  Expectation expected = example_expectation();
  Answer answer = authenticator.answer_for(expected, Ceremony::registration);
  auto reg = authenticator.registration(answer);

  auto credential = verify_registration(expected, reg.client_data_json, reg.attestation_object);
  ASSERT_TRUE(credential) << credential.error();
  EXPECT_EQ(credential->credential_id, answer.credential_id);
  // Compared with OpenSSL's own encoding of the key, so the verifier's DER, rebuilt from the COSE
  // fields, must match it byte for byte.
  EXPECT_EQ(credential->public_key_der, der_of(authenticator.key()));
  EXPECT_EQ(credential->algorithm, GetParam());
  EXPECT_EQ(credential->sign_count, 1u);
  EXPECT_TRUE(credential->user_verified);

  StoredCredential stored{credential->public_key_der, credential->algorithm, credential->sign_count};
  // This must come before answer_for, which copies the expected challenge into the answer.
  expected.challenge.assign(32, 0x17);  // each ceremony has its own challenge
  Answer sign_in = authenticator.answer_for(expected, Ceremony::assertion);
  // Any count above the stored 1 would do; 7 differs from the default 2, so the outcome is seen to
  // carry the answer's own number.
  sign_in.sign_count = 7;
  auto assertion = authenticator.assertion(sign_in);
  auto outcome = assert_with(expected, stored, assertion);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->sign_count, 7u);
  EXPECT_TRUE(outcome->user_verified);

  // One flipped bit is the only difference from the assertion just accepted. The stored counter
  // was not updated and is still 1, so the counter of 7 gives no reason to refuse.
  assertion.signature[assertion.signature.size() / 2] ^= 0x01;
  auto tampered = assert_with(expected, stored, assertion);
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error(), "the signature does not verify");
}

INSTANTIATE_TEST_SUITE_P(Algorithms, EachAlgorithm,
                         ::testing::Values(cose_algorithm::es256, cose_algorithm::eddsa, cose_algorithm::rs256),
                         [](const auto& info) {
                           // gtest would otherwise number the cases 0, 1 and 2; names let a
                           // failure show which algorithm broke.
                           return std::string(info.param == cose_algorithm::es256   ? "ES256"
                                              : info.param == cose_algorithm::eddsa ? "EdDSA"
                                                                                     : "RS256");
                         });

// Every cut of the authenticator's bytes is refused, and so is every changed byte of what it signs;
// under the sanitizers this also walks the parsers over every truncation.
TEST(Ceremonies, RefuseEveryTruncationAndEveryChangedSignedByte) {
  TestAuthenticator authenticator(cose_algorithm::es256);
  Expectation expected = example_expectation();
  auto reg = authenticator.registration(authenticator.answer_for(expected, Ceremony::registration));
  // The loop stops one byte short of the full object, which would be accepted.
  for (std::size_t size = 0; size < reg.attestation_object.size(); ++size)
    EXPECT_FALSE(verify_registration(expected, reg.client_data_json, std::span(reg.attestation_object).first(size)))
        << "attestation object cut to " << size << " bytes";

  StoredCredential stored = registered(authenticator, expected);
  Answer answer = authenticator.answer_for(expected, Ceremony::assertion);
  // With extensions the data has 37 + 6 = 43 bytes, so the cuts below also fall inside the
  // extensions and not only in the fixed part.
  answer.flags |= flag::extensions;
  answer.extensions = {0xA1, 0x63, 'e', 'x', 't', 0xF5};
  auto assertion = authenticator.assertion(answer);
  // The untouched assertion has to pass first, or the refusals below would prove nothing.
  ASSERT_TRUE(assert_with(expected, stored, assertion));
  for (std::size_t at = 0; at < assertion.authenticator_data.size(); ++at) {
    Assertion cut = assertion;
    // Cutting happens after signing, so the signature still belongs to the full data.
    cut.authenticator_data.resize(at);
    EXPECT_FALSE(assert_with(expected, stored, cut)) << "authenticator data cut to " << at << " bytes";
    Assertion changed = assertion;
    // In the counter, bytes 33 to 36, this flip raises the value: at byte 36 a count of 2 becomes
    // 66. The rule against counters going back does not catch that, so the signature has to.
    changed.authenticator_data[at] ^= 0x40;
    EXPECT_FALSE(assert_with(expected, stored, changed)) << "authenticator data changed at byte " << at;
  }
}

// What one case changes: the authenticator's answer, and for sign-ins the stored credential.
struct Scene {
  Answer answer;
  // Used at sign-in only; a registration case that changes it has no effect.
  StoredCredential stored;
  Expectation expected;
};

// One row of the tables: a change applied to an otherwise correct scene, and the refusal it must
// cause.
struct SceneCase {
  const char* name;
  Ceremony ceremony;
  // Receives the scene after the correct answer has been filled in, so a case states only what
  // differs.
  std::function<void(Scene&)> change;
  const char* refusal;  // nullptr: accepted
};

// gtest finds this by argument lookup and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const SceneCase& c, std::ostream* out) { *out << c.name; }

// Runs one ceremony with the case's change; its value is whether the user was verified.
Result<bool> play(const TestAuthenticator& authenticator, const SceneCase& c) {
  // The credential is registered afresh for each case with the unchanged expectation, so a
  // registration fault that a case introduces cannot disturb this step. The answer starts empty
  // because answer_for needs the scene's own expectation.
  Scene scene{{}, registered(authenticator, example_expectation()), example_expectation()};
  scene.answer = authenticator.answer_for(scene.expected, c.ceremony);
  // The change runs after answer_for, so altering the expectation here does not alter the answer;
  // a case that needs both must change both.
  c.change(scene);
  if (c.ceremony == Ceremony::registration) {
    auto reg = authenticator.registration(scene.answer);
    auto credential = verify_registration(scene.expected, reg.client_data_json, reg.attestation_object);
    // The error is wrapped again because the credential's result and this function's result are
    // different types.
    if (!credential) return Error{credential.error()};
    return credential->user_verified;
  }
  auto outcome = assert_with(scene.expected, scene.stored, authenticator.assertion(scene.answer));
  if (!outcome) return Error{outcome.error()};
  return outcome->user_verified;
}

// The key is made once, on first use, and shared by all the table cases. They get it as const and
// change only their own Scene, so the order of cases does not matter.
const TestAuthenticator& es256_authenticator() {
  static const TestAuthenticator authenticator(cose_algorithm::es256);
  return authenticator;
}

constexpr auto kRegistration = Ceremony::registration;
constexpr auto kAssertion = Ceremony::assertion;

// Each row starts from a scene that passes, so the change alone must bring the refusal. Edits by
// offset follow the fixed layout: flipping a bit at byte 33 turns a counter of 2 into 0x01000002,
// which still moves forward and leaves only the signature to object; a cut to 36 bytes is one
// short of the 37-byte fixed part.
const SceneCase kRefusals[] = {
    {"wrong type at registration", kRegistration, [](Scene& s) { s.answer.type = "webauthn.get"; },
     "the passkey's answer is for another kind of ceremony"},
    {"wrong type at sign-in", kAssertion, [](Scene& s) { s.answer.type = "webauthn.create"; },
     "the passkey's answer is for another kind of ceremony"},
    {"wrong challenge", kAssertion, [](Scene& s) { s.answer.challenge.back() ^= 0x01; }, "the challenge does not match"},
    {"challenge cut short", kRegistration, [](Scene& s) { s.answer.challenge.pop_back(); }, "the challenge does not match"},
    {"wrong origin", kRegistration, [](Scene& s) { s.answer.origin = "https://brisel.example.evil"; },
     "the passkey's origin does not match this server"},
    {"origin with another scheme", kAssertion, [](Scene& s) { s.answer.origin = "http://brisel.example"; },
     "the passkey's origin does not match this server"},
    {"inside another site's frame", kAssertion, [](Scene& s) { s.answer.cross_origin = true; },
     "the passkey was used from inside another site's page"},
    {"rp id hash of another site at registration", kRegistration, [](Scene& s) { s.answer.rp_id = "example.org"; },
     "the passkey belongs to another site"},
    {"rp id hash of another site at sign-in", kAssertion, [](Scene& s) { s.answer.rp_id = "evil.example"; },
     "the passkey belongs to another site"},
    {"user not present at registration", kRegistration, [](Scene& s) { s.answer.flags &= ~flag::user_present; },
     "the passkey did not check that the user was present"},
    {"user not present at sign-in", kAssertion, [](Scene& s) { s.answer.flags &= ~flag::user_present; },
     "the passkey did not check that the user was present"},
    {"user not verified when required", kAssertion,
     [](Scene& s) {
       // Both lines are needed: the example expectation does not require verification, and the
       // default answer has the flag set, so either change alone would be accepted.
       s.expected.require_user_verification = true;
       s.answer.flags &= ~flag::user_verified;
     },
     "the passkey did not verify the user"},
    {"user not verified at registration when required", kRegistration,
     [](Scene& s) {
       // As at sign-in, the demand and the missing flag must come together to cause a refusal.
       s.expected.require_user_verification = true;
       s.answer.flags &= ~flag::user_verified;
     },
     "the passkey did not verify the user"},
    {"no attested credential", kRegistration, [](Scene& s) { s.answer.flags &= ~flag::attested_credential; },
     "the passkey's answer carries no credential"},
    {"signature by another key", kAssertion,
     [](Scene& s) {
       // Static, because the answer keeps only a raw pointer, which is used for signing after this
       // lambda has returned. The key is ES256 like the shared authenticator's, so the signature
       // is well formed and merely made by the wrong key.
       static const Key other = generate_key(cose_algorithm::es256);
       s.answer.signer = other.get();
     },
     "the signature does not verify"},
    {"authenticator data altered after signing", kAssertion,
     [](Scene& s) { s.answer.edit_authenticator_data = [](Bytes& data) { data[33] ^= 0x01; }; },
     "the signature does not verify"},
    {"stored key of another kind than its algorithm", kAssertion,
     [](Scene& s) { s.stored.algorithm = cose_algorithm::eddsa; }, "the stored passkey's public key is not valid"},
    {"counter went back", kAssertion,
     [](Scene& s) {
       // Both counts are set so that the case does not lean on the defaults of 1 and 2: 9 after 10
       // is a step back.
       s.stored.sign_count = 10;
       s.answer.sign_count = 9;
     },
     "the signature counter went back: the passkey may have been cloned"},
    {"counter stood still", kAssertion,
     [](Scene& s) {
       // An equal count is refused as well: a counter in use has to rise at every sign-in. Only
       // zero on both sides is let through, as kAcceptances shows.
       s.stored.sign_count = 10;
       s.answer.sign_count = 10;
     },
     "the signature counter went back: the passkey may have been cloned"},
    {"counter fell to zero", kAssertion,
     [](Scene& s) {
       // A zero from the authenticator is no excuse once a higher count has been stored.
       s.stored.sign_count = 10;
       s.answer.sign_count = 0;
     },
     "the signature counter went back: the passkey may have been cloned"},
    {"unsupported algorithm", kRegistration, [](Scene& s) { s.answer.cose_key[3] = std::int64_t{-35}; },
     "this kind of passkey is not supported"},
    {"ES256 on another curve", kRegistration, [](Scene& s) { s.answer.cose_key[-1] = std::int64_t{2}; },
     "this kind of passkey is not supported"},
    {"EC point off the curve", kRegistration, [](Scene& s) { std::get<Bytes>(s.answer.cose_key[-3]).back() ^= 0x01; },
     "the passkey's public key is not valid"},
    {"EC coordinate too short", kRegistration, [](Scene& s) { std::get<Bytes>(s.answer.cose_key[-2]).pop_back(); },
     "the passkey's public key is not valid"},
    {"truncated authenticator data at sign-in", kAssertion,
     [](Scene& s) { s.answer.edit_authenticator_data = [](Bytes& data) { data.resize(36); }; },
     "the authenticator data is truncated"},
    {"authenticator data cut inside the credential", kRegistration,
     [](Scene& s) { s.answer.edit_authenticator_data = [](Bytes& data) { data.resize(37 + 10); }; },
     "the authenticator data is truncated"},
    {"credential id length running past the end", kRegistration,
     [](Scene& s) { s.answer.written_credential_id_length = 500; }, "the authenticator data is truncated"},
    {"credential id longer than allowed", kRegistration,
     [](Scene& s) { s.answer.credential_id.assign(1024, 0x42); }, "the credential id is too long"},
    {"bytes after the key without the extensions flag", kRegistration,
     [](Scene& s) { s.answer.extensions = {0xA0}; }, "the authenticator data has unexpected bytes at its end"},
    {"bytes after the fixed part at sign-in", kAssertion, [](Scene& s) { s.answer.extensions = {0x00}; },
     "the authenticator data has unexpected bytes at its end"},
    {"extensions flag without a map", kAssertion, [](Scene& s) { s.answer.flags |= flag::extensions; },
     "the authenticator data's extensions are not valid"},
    {"extensions declaring sixteen million items", kAssertion,
     [](Scene& s) {
       // The flag makes the verifier read these bytes as extensions; without it they would be
       // refused as unexpected bytes at the end. The head declares 0x01000000 items, 16,777,216,
       // and none follow.
       s.answer.flags |= flag::extensions;
       s.answer.extensions = {0x9A, 0x01, 0x00, 0x00, 0x00};
     },
     "the authenticator data's extensions are not valid"},
    {"attestation object declaring sixteen million pairs", kRegistration,
     [](Scene& s) { s.answer.attestation_object = Bytes{0xBA, 0x01, 0x00, 0x00, 0x00, 0xA0}; },
     "the attestation object is not valid CBOR"},
    {"attestation object that is not CBOR", kRegistration, [](Scene& s) { s.answer.attestation_object = Bytes{0xFF, 0x01}; },
     "the attestation object is not valid CBOR"},
    {"attestation object that is a CBOR list", kRegistration,
     [](Scene& s) { s.answer.attestation_object = Bytes{0x82, 0x01, 0x02}; }, "the attestation object is not valid CBOR"},
    {"attestation object without authenticator data", kRegistration,
     [](Scene& s) { s.answer.attestation_object = Bytes{0xA1, 0x63, 'f', 'm', 't', 0x64, 'n', 'o', 'n', 'e'}; },
     "the attestation object has no authenticator data"},
    {"client data that is not JSON", kAssertion, [](Scene& s) { s.answer.client_data_json = "{\"type\": webauthn.get"; },
     "the passkey's client data is not readable"},
    {"client data that is not an object", kRegistration, [](Scene& s) { s.answer.client_data_json = "[]"; },
     "the passkey's client data is not readable"},
    {"challenge that is not base64url", kAssertion,
     [](Scene& s) {
       // The JSON is well formed, with the right type and origin, so the checks get as far as the
       // challenge. Its "+" is outside the base64url alphabet, and the failed decoding is reported
       // as a mismatch.
       s.answer.client_data_json = R"({"type":"webauthn.get","challenge":"XFxc+Fxc","origin":"https://brisel.example"})";
     },
     "the challenge does not match"},
};

// These mark the accepted side of the limits in kRefusals: a credential id of 1023 bytes passes
// where 1024 is too long, and a missing user verification passes when it is not required. The
// refusal is null because no error is expected.
const SceneCase kAcceptances[] = {
    {"both counters at zero", kAssertion,
     [](Scene& s) {
       // Equal counts pass only here: zero on both sides is an authenticator that keeps no
       // counter.
       s.stored.sign_count = 0;
       s.answer.sign_count = 0;
     },
     nullptr},
    {"counter wrapping forward from zero", kAssertion, [](Scene& s) { s.answer.sign_count = 0xFFFFFFFF; }, nullptr},
    {"user not verified when not required", kAssertion, [](Scene& s) { s.answer.flags &= ~flag::user_verified; }, nullptr},
    {"extensions after the credential", kRegistration,
     [](Scene& s) {
       // In a registration the extensions follow the COSE key directly, with no length written
       // before them, so the verifier has to find where the key ends. The same flag must be set,
       // or the bytes would count as unexpected.
       s.answer.flags |= flag::extensions;
       s.answer.extensions = {0xA1, 0x6B, 'c', 'r', 'e', 'd', 'P', 'r', 'o', 't', 'e', 'c', 't', 0x02};
     },
     nullptr},
    {"extensions at sign-in", kAssertion,
     [](Scene& s) {
       // An empty CBOR map, a single byte, is enough to go with the flag; the flag with no bytes
       // behind it is refused.
       s.answer.flags |= flag::extensions;
       s.answer.extensions = {0xA0};
     },
     nullptr},
    {"any attestation format, not checked", kRegistration, [](Scene& s) { s.answer.attestation_format = "packed"; },
     nullptr},
    {"longest credential id", kRegistration, [](Scene& s) { s.answer.credential_id.assign(1023, 0x42); }, nullptr},
};

// Two fixture classes, because gtest ties a parameter table to a suite, and the two tables expect
// opposite outcomes.
class Refusals : public ::testing::TestWithParam<SceneCase> {};

TEST_P(Refusals, SayWhy) {
  auto result = play(es256_authenticator(), GetParam());
  // ASSERT and not EXPECT: an accepted result has no error for the next line to read.
  ASSERT_FALSE(result) << GetParam().name;
  EXPECT_EQ(result.error(), GetParam().refusal) << GetParam().name;
}

class Acceptances : public ::testing::TestWithParam<SceneCase> {};

TEST_P(Acceptances, Pass) {
  auto result = play(es256_authenticator(), GetParam());
  // gtest evaluates the streamed text only when the check fails, so error() is read only from a
  // result that holds one.
  EXPECT_TRUE(result) << GetParam().name << ": " << result.error();
}

TEST(Ceremonies, ReportWhetherTheUserWasVerified) {
  for (Ceremony ceremony : {kRegistration, kAssertion})
    for (bool verified : {false, true}) {
      // Captures the loop's value by copy. The flag is set by default, so only the unverified
      // round has to change anything.
      SceneCase c{"", ceremony, [verified](Scene& s) {
                    if (!verified) s.answer.flags &= ~flag::user_verified;
                  },
                  nullptr};
      auto result = play(es256_authenticator(), c);
      // Two booleans are in play: the result itself says whether the ceremony was accepted, and
      // its value whether the user was verified. Without this check a refusal would be read as a
      // value.
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, verified) << (ceremony == kRegistration ? "registration" : "sign-in");
    }
}

// gtest allows only letters, digits and underscores here, so "wrong type at sign-in" becomes
// wrong_type_at_sign_in. The names must stay unique within a table after this replacement, so two
// cases may not differ in punctuation alone.
std::string case_name(const ::testing::TestParamInfo<SceneCase>& info) {
  std::string name;
  for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Both tables can share the prefix Answers because the suite name keeps the full test names apart.
INSTANTIATE_TEST_SUITE_P(Answers, Refusals, ::testing::ValuesIn(kRefusals), case_name);
INSTANTIATE_TEST_SUITE_P(Answers, Acceptances, ::testing::ValuesIn(kAcceptances), case_name);

}  // namespace
}  // namespace brisel::auth
