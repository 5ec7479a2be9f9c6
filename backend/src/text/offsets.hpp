// Internally every range is a UTF-8 byte range; the page slices JavaScript strings, so ranges leave
// the service in UTF-16 code units. This index converts one text's offsets in both directions.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace brisel::text {

class Utf16Index {
 public:
  explicit Utf16Index(std::string_view utf8);
  // Byte offset (at a code-point boundary, or the text's end) → UTF-16 code units before it.
  std::size_t to_utf16(std::size_t byte_offset) const;
  // UTF-16 offset → byte offset; an offset inside a surrogate pair rounds down to the pair's start.
  std::size_t to_utf8(std::size_t utf16_offset) const;
  std::size_t utf16_length() const;

 private:
  // Sampled checkpoints keep the index small for large texts.
  std::vector<std::size_t> byte_at_block_;
  std::vector<std::size_t> units_at_block_;
  std::string_view text_;
};

// Length of a UTF-8 text in UTF-16 code units.
std::size_t utf16_length(std::string_view utf8);

}  // namespace brisel::text
