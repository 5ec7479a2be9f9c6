#include "auth/webauthn.hpp"

#include "auth/attestation_object.hpp"
#include "auth/authenticator_data.hpp"
#include "auth/client_data.hpp"
#include "auth/sha256.hpp"
#include "auth/signature.hpp"

namespace brisel::auth {

namespace {

// What both ceremonies ask of the authenticator data: our site, a present user, a verified one when required.
Status check_authenticator(const AuthenticatorData& data, const Expectation& expected) {
  if (data.rp_id_hash != sha256(expected.rp_id)) return brisel::error("the passkey belongs to another site");
  if (!data.has(flag::user_present)) return brisel::error("the passkey did not check that the user was present");
  if (expected.require_user_verification && !data.has(flag::user_verified))
    return brisel::error("the passkey did not verify the user");
  return {};
}

// Counters let a copied authenticator be noticed: its count falls behind the original's. Both at
// zero means an authenticator that keeps no counter.
Status check_counter(std::uint32_t stored, std::uint32_t received) {
  if ((stored != 0 || received != 0) && received <= stored)
    return brisel::error("the signature counter went back: the passkey may have been cloned");
  return {};
}

}  // namespace

Result<NewCredential> verify_registration(const Expectation& expected, std::string_view client_data_json,
                                          std::span<const std::uint8_t> attestation_object) {
  if (auto st = check_client_data(client_data_json, "webauthn.create", expected.challenge, expected.origin); !st)
    return Error{st.error()};
  // Attestation "none": the statement and its format are not verified nor kept (see attestation_object.hpp).
  auto auth_bytes = authenticator_data_of(attestation_object);
  if (!auth_bytes) return Error{auth_bytes.error()};
  auto data = parse_authenticator_data(*auth_bytes);
  if (!data) return Error{data.error()};
  if (auto st = check_authenticator(*data, expected); !st) return Error{st.error()};
  if (!data->attested) return brisel::error("the passkey's answer carries no credential");

  auto key = public_key_from_cose(data->attested->public_key_cose);
  if (!key) return Error{key.error()};
  return NewCredential{std::move(data->attested->credential_id), std::move(key->der), key->algorithm,
                       data->sign_count, data->has(flag::user_verified)};
}

Result<AssertionOutcome> verify_assertion(const Expectation& expected, const StoredCredential& credential,
                                          std::string_view client_data_json,
                                          std::span<const std::uint8_t> authenticator_data,
                                          std::span<const std::uint8_t> signature) {
  if (auto st = check_client_data(client_data_json, "webauthn.get", expected.challenge, expected.origin); !st)
    return Error{st.error()};
  auto data = parse_authenticator_data(authenticator_data);
  if (!data) return Error{data.error()};
  if (auto st = check_authenticator(*data, expected); !st) return Error{st.error()};

  // The authenticator signs its data followed by the hash of what the browser says it asked.
  std::vector<std::uint8_t> message(authenticator_data.begin(), authenticator_data.end());
  auto client_hash = sha256(client_data_json);
  message.insert(message.end(), client_hash.begin(), client_hash.end());
  if (auto st = verify_signature(credential.public_key_der, credential.algorithm, message, signature); !st)
    return Error{st.error()};

  if (auto st = check_counter(credential.sign_count, data->sign_count); !st) return Error{st.error()};
  return AssertionOutcome{data->sign_count, data->has(flag::user_verified)};
}

}  // namespace brisel::auth
