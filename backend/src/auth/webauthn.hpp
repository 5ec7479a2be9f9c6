// The relying party's checks of the two passkey ceremonies: registration (a new credential) and
// assertion (signing in with one). Pure functions of the browser's answer and what the server
// expects; the HTTP layer decodes base64url fields and stores credentials.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth/cose_key.hpp"
#include "shell/result.hpp"

namespace brisel::auth {

struct Expectation {
  std::string rp_id;   // "brisel.example"
  std::string origin;  // "https://brisel.example", compared as an exact string
  std::vector<std::uint8_t> challenge;
  bool require_user_verification = false;
};

struct NewCredential {
  std::vector<std::uint8_t> credential_id;
  std::vector<std::uint8_t> public_key_der;  // SubjectPublicKeyInfo
  int algorithm = 0;                         // COSE number, see cose_algorithm
  std::uint32_t sign_count = 0;
  bool user_verified = false;
};

struct StoredCredential {
  std::vector<std::uint8_t> public_key_der;
  int algorithm = 0;
  std::uint32_t sign_count = 0;
};

struct AssertionOutcome {
  std::uint32_t sign_count = 0;  // to store in place of the old one
  bool user_verified = false;
};

Result<NewCredential> verify_registration(const Expectation& expected, std::string_view client_data_json,
                                          std::span<const std::uint8_t> attestation_object);

Result<AssertionOutcome> verify_assertion(const Expectation& expected, const StoredCredential& credential,
                                          std::string_view client_data_json,
                                          std::span<const std::uint8_t> authenticator_data,
                                          std::span<const std::uint8_t> signature);

}  // namespace brisel::auth
