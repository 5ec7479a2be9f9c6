#include "auth/cbor_item.hpp"

#include <limits>
#include <string_view>

namespace brisel::auth {

namespace {

// libcbor sets aside (and clears) an array's slots as soon as it reads the array's header, before
// any item: five bytes declaring a hundred million items would take 800 MB. Every item takes at
// least one byte, so a count above the bytes that are left cannot be honest; such input is refused
// before libcbor builds anything.
bool counts_fit(std::span<const std::uint8_t> bytes) {
  struct Scan {
    std::size_t bytes_left;
    bool fits = true;
  } scan{bytes.size()};
  cbor_callbacks callbacks = cbor_empty_callbacks;
  callbacks.array_start = callbacks.map_start = [](void* context, std::size_t count) {
    auto* scan = static_cast<Scan*>(context);
    if (count > scan->bytes_left) scan->fits = false;
  };
  std::size_t offset = 0;
  while (offset < bytes.size() && scan.fits) {
    scan.bytes_left = bytes.size() - offset;
    auto step = cbor_stream_decode(bytes.data() + offset, bytes.size() - offset, &callbacks, &scan);
    if (step.status != CBOR_DECODER_FINISHED || step.read == 0) break;  // cbor_load will say what is wrong
    offset += step.read;
  }
  return scan.fits;
}

}  // namespace

std::optional<DecodedItem> decode_first_item(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || !counts_fit(bytes)) return std::nullopt;
  cbor_load_result result{};
  CborItem item(cbor_load(bytes.data(), bytes.size(), &result));
  if (!item || result.error.code != CBOR_ERR_NONE) return std::nullopt;
  return DecodedItem{std::move(item), result.read};
}

cbor_item_t* map_value(const cbor_item_t* map, std::string_view text_key) {
  if (!map || !cbor_isa_map(map)) return nullptr;
  cbor_pair* pairs = cbor_map_handle(map);
  for (std::size_t i = 0; i < cbor_map_size(map); ++i) {
    cbor_item_t* key = pairs[i].key;
    if (cbor_isa_string(key) && cbor_string_is_definite(key) &&
        std::string_view(reinterpret_cast<const char*>(cbor_string_handle(key)), cbor_string_length(key)) == text_key)
      return pairs[i].value;
  }
  return nullptr;
}

cbor_item_t* map_value(const cbor_item_t* map, std::int64_t int_key) {
  if (!map || !cbor_isa_map(map)) return nullptr;
  cbor_pair* pairs = cbor_map_handle(map);
  for (std::size_t i = 0; i < cbor_map_size(map); ++i)
    if (integer_of(pairs[i].key) == int_key) return pairs[i].value;
  return nullptr;
}

std::optional<std::int64_t> integer_of(const cbor_item_t* item) {
  // A negative CBOR integer n stands for -1 - n.
  if (!item || !cbor_is_int(item)) return std::nullopt;
  std::uint64_t magnitude = cbor_get_int(item);
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  auto value = static_cast<std::int64_t>(magnitude);
  return cbor_isa_uint(item) ? value : -1 - value;
}

std::span<const std::uint8_t> definite_bytes_of(const cbor_item_t* item) {
  if (!item || !cbor_isa_bytestring(item) || !cbor_bytestring_is_definite(item)) return {};
  return {cbor_bytestring_handle(item), cbor_bytestring_length(item)};
}

}  // namespace brisel::auth
