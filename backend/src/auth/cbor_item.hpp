// libcbor items owned by a unique_ptr, and the one-item decoding WebAuthn's byte layouts need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <cbor.h>

namespace brisel::auth {

struct CborRelease {
  void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
using CborItem = std::unique_ptr<cbor_item_t, CborRelease>;

struct DecodedItem {
  CborItem item;
  std::size_t length = 0;  // bytes the item took; what follows belongs to someone else
};

// The first CBOR item of `bytes`, or nothing when they do not start with a whole one.
std::optional<DecodedItem> decode_first_item(std::span<const std::uint8_t> bytes);

// The value under a text key (attestation objects) or an integer key (COSE keys) of a map.
cbor_item_t* map_value(const cbor_item_t* map, std::string_view text_key);
cbor_item_t* map_value(const cbor_item_t* map, std::int64_t int_key);
std::optional<std::int64_t> integer_of(const cbor_item_t* item);
std::span<const std::uint8_t> definite_bytes_of(const cbor_item_t* item);  // empty when not a definite byte string

}  // namespace brisel::auth
