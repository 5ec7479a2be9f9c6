#include "text/offsets.hpp"

#include <algorithm>

namespace brisel::text {

namespace {

// Bytes between checkpoints: a lookup scans at most this many bytes (plus one code point).
constexpr std::size_t kBlockBytes = 64;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// UTF-16 code units of the bytes [begin, end): one per code point, two for the 4-byte ones.
// Only lead bytes count, so that a stray continuation byte of invalid UTF-8 never splits a count.
std::size_t units_in(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t units = 0;
  for (std::size_t i = begin; i < end; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (!is_continuation(byte)) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

Utf16Index::Utf16Index(std::string_view utf8) : text_(utf8) {
  std::size_t blocks = utf8.size() / kBlockBytes + 1;
  byte_at_block_.reserve(blocks);
  units_at_block_.reserve(blocks);
  std::size_t byte = 0, units = 0;
  for (std::size_t block = 0; block < blocks; ++block) {
    // A checkpoint sits on the first code-point start at or after the block's first byte.
    std::size_t target = std::min(block * kBlockBytes, utf8.size());
    units += units_in(utf8, byte, target);
    byte = target;
    while (byte < utf8.size() && is_continuation(static_cast<unsigned char>(utf8[byte]))) ++byte;
    byte_at_block_.push_back(byte);
    units_at_block_.push_back(units);
  }
}

std::size_t Utf16Index::to_utf16(std::size_t byte_offset) const {
  byte_offset = std::min(byte_offset, text_.size());
  std::size_t block = byte_offset / kBlockBytes;
  // The checkpoint may have moved past the offset to reach a code-point start.
  if (block > 0 && byte_at_block_[block] > byte_offset) --block;
  if (byte_at_block_[block] > byte_offset) return 0;
  return units_at_block_[block] + units_in(text_, byte_at_block_[block], byte_offset);
}

std::size_t Utf16Index::to_utf8(std::size_t utf16_offset) const {
  auto after = std::upper_bound(units_at_block_.begin(), units_at_block_.end(), utf16_offset);
  std::size_t block = static_cast<std::size_t>(after - units_at_block_.begin()) - 1;
  std::size_t byte = byte_at_block_[block];
  std::size_t units = units_at_block_[block];
  while (byte < text_.size()) {
    auto lead = static_cast<unsigned char>(text_[byte]);
    std::size_t length = is_continuation(lead) ? 1 : sequence_length(lead);
    std::size_t step = is_continuation(lead) ? 0 : (lead >= 0xF0 ? 2 : 1);
    if (units + step > utf16_offset) break;
    units += step;
    byte = std::min(byte + length, text_.size());
  }
  return byte;
}

std::size_t Utf16Index::utf16_length() const { return to_utf16(text_.size()); }

std::size_t utf16_length(std::string_view utf8) { return units_in(utf8, 0, utf8.size()); }

}  // namespace brisel::text
