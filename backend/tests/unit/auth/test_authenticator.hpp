// A software authenticator for the tests: real keys (P-256, Ed25519, RSA 2048) made with OpenSSL,
// COSE keys, authenticator data and attestation objects made with libcbor, and knobs to break
// every field of its answers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <openssl/evp.h>

#include "auth/authenticator_data.hpp"
#include "auth/challenge_book.hpp"
#include "auth/webauthn.hpp"

namespace brisel::auth::testing_support {

using Bytes = std::vector<std::uint8_t>;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// A COSE key as its labelled fields, so that a test can change any one of them.
using CoseValue = std::variant<std::int64_t, Bytes>;
using CoseFields = std::map<std::int64_t, CoseValue>;

Key generate_key(int algorithm);
CoseFields cose_fields_of(EVP_PKEY* key, int algorithm);
Bytes encode_cose(const CoseFields& fields);
Bytes der_of(EVP_PKEY* key);
Bytes sign(EVP_PKEY* key, int algorithm, std::span<const std::uint8_t> message);

// Every field of one answer. Defaults come from TestAuthenticator::answer_for.
struct Answer {
  std::string type;
  std::string origin;
  Bytes challenge;
  bool cross_origin = false;
  std::string rp_id;
  std::uint8_t flags = 0;
  std::uint32_t sign_count = 0;
  Bytes credential_id;
  std::optional<std::uint16_t> written_credential_id_length;  // a lie about the id's length
  CoseFields cose_key;
  Bytes extensions;  // CBOR appended after the attested credential (or the fixed part)
  std::string attestation_format = "none";
  EVP_PKEY* signer = nullptr;  // another key to sign with
  std::function<void(Bytes&)> edit_authenticator_data;  // after signing
  std::optional<Bytes> attestation_object;  // replaces the whole object
  std::optional<std::string> client_data_json;  // replaces the browser's JSON, signed as it stands
};

struct Registration {
  std::string client_data_json;
  Bytes attestation_object;
};
struct Assertion {
  std::string client_data_json;
  Bytes authenticator_data;
  Bytes signature;
};

class TestAuthenticator {
 public:
  explicit TestAuthenticator(int algorithm);

  Answer answer_for(const Expectation& expected, Ceremony ceremony) const;
  Registration registration(const Answer& answer) const;
  Assertion assertion(const Answer& answer) const;

  int algorithm() const { return algorithm_; }
  EVP_PKEY* key() const { return key_.get(); }

 private:
  int algorithm_;
  Key key_;
};

Expectation example_expectation();

}  // namespace brisel::auth::testing_support
