#include "auth/authenticator_data.hpp"

#include <algorithm>

#include "auth/cbor_item.hpp"

namespace brisel::auth {

namespace {

constexpr std::size_t kFixedBytes = 32 + 1 + 4;  // rpIdHash, flags, signCount
constexpr std::size_t kAttestedHeaderBytes = 16 + 2;  // aaguid, credentialIdLength

Error truncated() { return brisel::error("the authenticator data is truncated"); }

std::uint32_t big_endian(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  for (std::uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

// Reads the attested credential at the start of `rest` and returns how many bytes it took.
Result<std::size_t> read_attested(std::span<const std::uint8_t> rest, AttestedCredential& credential) {
  if (rest.size() < kAttestedHeaderBytes) return truncated();
  std::ranges::copy(rest.first(16), credential.aaguid.begin());
  std::size_t id_length = big_endian(rest.subspan(16, 2));
  if (id_length > kMaxCredentialIdBytes) return brisel::error("the credential id is too long");
  if (rest.size() < kAttestedHeaderBytes + id_length) return truncated();
  auto id = rest.subspan(kAttestedHeaderBytes, id_length);
  credential.credential_id.assign(id.begin(), id.end());

  // The public key has no length of its own: it is as long as the CBOR item it is.
  auto after_id = rest.subspan(kAttestedHeaderBytes + id_length);
  auto key = decode_first_item(after_id);
  if (!key) return after_id.empty() ? truncated() : brisel::error("the passkey's public key is not valid CBOR");
  credential.public_key_cose.assign(after_id.begin(), after_id.begin() + static_cast<std::ptrdiff_t>(key->length));
  return kAttestedHeaderBytes + id_length + key->length;
}

}  // namespace

Result<AuthenticatorData> parse_authenticator_data(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFixedBytes) return truncated();
  AuthenticatorData data;
  std::ranges::copy(bytes.first(32), data.rp_id_hash.begin());
  data.flags = bytes[32];
  data.sign_count = big_endian(bytes.subspan(33, 4));

  auto rest = bytes.subspan(kFixedBytes);
  if (data.has(flag::attested_credential)) {
    auto taken = read_attested(rest, data.attested.emplace());
    if (!taken) return Error{taken.error()};
    rest = rest.subspan(*taken);
  }
  if (data.has(flag::extensions)) {
    auto extensions = decode_first_item(rest);
    if (!extensions || !cbor_isa_map(extensions->item.get()))
      return brisel::error("the authenticator data's extensions are not valid");
    rest = rest.subspan(extensions->length);
  }
  // Unflagged trailing bytes mean the layout was misread or tampered with.
  if (!rest.empty()) return brisel::error("the authenticator data has unexpected bytes at its end");
  return data;
}

}  // namespace brisel::auth
