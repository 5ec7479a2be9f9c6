/*
 * Produces passkey answers in software, signed with real OpenSSL keys. answer_for fills an Answer
 * with what a correct ceremony would carry, a test changes the fields it cares about, and
 * registration or assertion turns the result into bytes. Both go through the same builders for
 * authenticator data and client data, so a changed field reaches the bytes in the same way.
 * Library failures caught by require become exceptions.
 */
#include "test_authenticator.hpp"

#include <cstdlib>
#include <stdexcept>

#include <cbor.h>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "auth/base64url.hpp"

namespace brisel::auth::testing_support {

namespace {

struct CborRelease {
  void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
using Item = std::unique_ptr<cbor_item_t, CborRelease>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// CBOR stores a negative n as the unsigned number -1 - n: -1 is written as 0 and -7 as 6.
cbor_item_t* cbor_integer(std::int64_t value) {
  return value >= 0 ? cbor_build_uint64(static_cast<std::uint64_t>(value))
                    : cbor_build_negint64(static_cast<std::uint64_t>(-1 - value));
}

// libcbor allocates the buffer with malloc and leaves it to the caller, hence the copy and the
// free. A size of zero means failure.
Bytes serialize(const cbor_item_t* item) {
  unsigned char* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t size = cbor_serialize_alloc(item, &buffer, &capacity);
  require(size > 0, "cbor_serialize_alloc");
  Bytes bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

// cbor_map_add takes references of its own; cbor_move gives up the caller's, so the map is left as
// sole owner and frees key and value with itself.
void add(cbor_item_t* map, cbor_item_t* key, cbor_item_t* value) {
  require(cbor_map_add(map, cbor_pair{cbor_move(key), cbor_move(value)}), "cbor_map_add");
}

// BN_bn2bin writes big-endian without leading zeros, so BN_num_bytes is the exact size: 65537
// gives the three bytes 01 00 01.
Bytes bytes_of(const BIGNUM* number) {
  Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, bytes.data());
  return bytes;
}

// OpenSSL allocates the number because the pointer starts as null, so it must be freed here.
Bytes big_number_param(EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  require(EVP_PKEY_get_bn_param(key, name, &number) == 1, name);
  Bytes bytes = bytes_of(number);
  BN_free(number);
  return bytes;
}

// Highest byte first: 500 with a width of 2 is shifted by 8, then 0, and gives 01 F4.
void append_big_endian(Bytes& bytes, std::uint32_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The fixed part is 37 bytes: the hash at 0 to 31, the flags at 32 and the counter at 33 to 36.
// Tests cut and edit by these offsets, so the order must stay.
Bytes authenticator_data(const Answer& answer) {
  Bytes data(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(answer.rp_id.data()), answer.rp_id.size(), data.data());
  data.push_back(answer.flags);
  append_big_endian(data, answer.sign_count, 4);
  // The flag decides, not the ceremony: clearing it in a registration drops the whole credential
  // from the bytes.
  if (answer.flags & flag::attested_credential) {
    data.insert(data.end(), 16, 0xAA);  // aaguid
    // Normally the true length, 00 10 for a 16-byte id. The override changes only these two bytes
    // and leaves the id as it is.
    append_big_endian(data, answer.written_credential_id_length.value_or(static_cast<std::uint16_t>(answer.credential_id.size())), 2);
    data.insert(data.end(), answer.credential_id.begin(), answer.credential_id.end());
    Bytes key = encode_cose(answer.cose_key);
    data.insert(data.end(), key.begin(), key.end());
  }
  // Appended whatever the flags say, so a test can have the flag without the bytes or the bytes
  // without the flag.
  data.insert(data.end(), answer.extensions.begin(), answer.extensions.end());
  return data;
}

std::string client_data_json(const Answer& answer) {
  if (answer.client_data_json) return *answer.client_data_json;
  nlohmann::json data{{"type", answer.type},
                      {"challenge", base64url_encode(answer.challenge)},
                      {"origin", answer.origin},
                      {"crossOrigin", answer.cross_origin}};
  return data.dump();
}

}  // namespace

Key generate_key(int algorithm) {
  switch (algorithm) {
    case cose_algorithm::es256: return Key(EVP_EC_gen("P-256"));
    case cose_algorithm::eddsa: return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    case cose_algorithm::rs256: return Key(EVP_RSA_gen(2048));
    default: throw std::invalid_argument("no such test key");
  }
}

CoseFields cose_fields_of(EVP_PKEY* key, int algorithm) {
  if (algorithm == cose_algorithm::es256) {
    // The uncompressed point is 0x04 followed by two 32-byte coordinates, so x is bytes 1 to 32
    // and y bytes 33 to 64. The check stops any other encoding from being split in the wrong
    // place.
    Bytes point(65);
    std::size_t size = 0;
    require(EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &size) == 1 &&
                size == 65 && point[0] == 0x04,
            "EC public point");
    return {{1, 2}, {3, algorithm}, {-1, 1}, {-2, Bytes(point.begin() + 1, point.begin() + 33)}, {-3, Bytes(point.begin() + 33, point.end())}};
  }
  if (algorithm == cose_algorithm::eddsa) {
    Bytes x(32);
    std::size_t size = x.size();
    require(EVP_PKEY_get_raw_public_key(key, x.data(), &size) == 1, "Ed25519 public key");
    return {{1, 1}, {3, algorithm}, {-1, 6}, {-2, x}};
  }
  return {{1, 3}, {3, algorithm}, {-1, big_number_param(key, OSSL_PKEY_PARAM_RSA_N)}, {-2, big_number_param(key, OSSL_PKEY_PARAM_RSA_E)}};
}

// Fields are written in the map's ascending label order, so an EC key starts with -3 and ends with
// 3.
Bytes encode_cose(const CoseFields& fields) {
  Item map(cbor_new_definite_map(fields.size()));
  for (const auto& [label, value] : fields) {
    cbor_item_t* item = std::holds_alternative<std::int64_t>(value)
                            ? cbor_integer(std::get<std::int64_t>(value))
                            : cbor_build_bytestring(std::get<Bytes>(value).data(), std::get<Bytes>(value).size());
    add(map.get(), cbor_integer(label), item);
  }
  return serialize(map.get());
}

Bytes der_of(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  int size = i2d_PUBKEY(key, &der);
  require(size > 0, "i2d_PUBKEY");
  Bytes bytes(der, der + size);
  OPENSSL_free(der);
  return bytes;
}

// Ed25519 takes no separate digest and signs only in one shot, hence the null digest and
// EVP_DigestSign. The first call, without a buffer, asks for the largest size the signature can
// have.
Bytes sign(EVP_PKEY* key, int algorithm, std::span<const std::uint8_t> message) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const EVP_MD* digest = algorithm == cose_algorithm::eddsa ? nullptr : EVP_sha256();
  std::size_t size = 0;
  require(EVP_DigestSignInit(context, nullptr, digest, nullptr, key) == 1 &&
              EVP_DigestSign(context, nullptr, &size, message.data(), message.size()) == 1,
          "EVP_DigestSignInit");
  Bytes signature(size);
  require(EVP_DigestSign(context, signature.data(), &size, message.data(), message.size()) == 1, "EVP_DigestSign");
  // An ECDSA signature in DER varies in length and may be shorter than the size first announced.
  signature.resize(size);
  EVP_MD_CTX_free(context);
  return signature;
}

TestAuthenticator::TestAuthenticator(int algorithm) : algorithm_(algorithm), key_(generate_key(algorithm)) {
  require(key_ != nullptr, "key generation");
}

Answer TestAuthenticator::answer_for(const Expectation& expected, Ceremony ceremony) const {
  Answer answer;
  bool registering = ceremony == Ceremony::registration;
  answer.type = registering ? "webauthn.create" : "webauthn.get";
  answer.origin = expected.origin;
  answer.challenge = expected.challenge;
  answer.rp_id = expected.rp_id;
  answer.flags = flag::user_present | flag::user_verified | (registering ? flag::attested_credential : 0);
  // The sign-in count lies above the registration's, so an unchanged sign-in moves the stored
  // counter forward from 1 to 2.
  answer.sign_count = registering ? 1 : 2;
  answer.credential_id = Bytes{0xC0, 0xFF, 0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
  answer.cose_key = cose_fields_of(key_.get(), algorithm_);
  return answer;
}

Registration TestAuthenticator::registration(const Answer& answer) const {
  Bytes data = authenticator_data(answer);
  if (answer.edit_authenticator_data) answer.edit_authenticator_data(data);
  // A replacement object is returned whole, so edits to the authenticator data have no effect
  // beside it.
  if (answer.attestation_object) return {client_data_json(answer), *answer.attestation_object};
  Item object(cbor_new_definite_map(3));
  add(object.get(), cbor_build_string("fmt"), cbor_build_string(answer.attestation_format.c_str()));
  add(object.get(), cbor_build_string("attStmt"), cbor_new_definite_map(0));
  add(object.get(), cbor_build_string("authData"), cbor_build_bytestring(data.data(), data.size()));
  return {client_data_json(answer), serialize(object.get())};
}

Assertion TestAuthenticator::assertion(const Answer& answer) const {
  Assertion result{client_data_json(answer), authenticator_data(answer), {}};
  // The signature covers the authenticator data followed by the SHA-256 of the client data: 37
  // bytes of data make a message of 69.
  Bytes message = result.authenticator_data;
  message.resize(message.size() + SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(result.client_data_json.data()), result.client_data_json.size(),
         message.data() + result.authenticator_data.size());
  // The algorithm stays that of this authenticator, so another signer must be a key of the same
  // kind.
  result.signature = sign(answer.signer ? answer.signer : key_.get(), algorithm_, message);
  // Editing comes after signing, so the signature still covers the unedited bytes.
  if (answer.edit_authenticator_data) answer.edit_authenticator_data(result.authenticator_data);
  return result;
}

Expectation example_expectation() {
  return Expectation{"brisel.example", "https://brisel.example", Bytes(32, 0x5C), false};
}

}  // namespace brisel::auth::testing_support
