/*
 * Decodes the whole input as one CBOR map and copies out its authData bytes; fmt only has to be
 * present as a string.
 */
#include "auth/attestation_object.hpp"

#include "auth/cbor_item.hpp"

namespace brisel::auth {

Result<std::vector<std::uint8_t>> authenticator_data_of(std::span<const std::uint8_t> attestation_object) {
  auto decoded = decode_first_item(attestation_object);
  if (!decoded || decoded->length != attestation_object.size() || !cbor_isa_map(decoded->item.get()))
    return brisel::error("the attestation object is not valid CBOR");
  const cbor_item_t* format = map_value(decoded->item.get(), "fmt");
  if (!format || !cbor_isa_string(format)) return brisel::error("the attestation object has no format");
  auto auth_data = definite_bytes_of(map_value(decoded->item.get(), "authData"));
  if (auth_data.empty()) return brisel::error("the attestation object has no authenticator data");
  // Copied because the span points into the CBOR item, which is freed when decoded goes out of
  // scope.
  return std::vector<std::uint8_t>(auth_data.begin(), auth_data.end());
}

}  // namespace brisel::auth
