// Text files as people save them: UTF-8 with or without BOM, UTF-16 with BOM, Windows-1252.
#pragma once

#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace brisel::formats {

struct DecodedText {
  std::string utf8;
  std::string encoding;  // "UTF-8", "UTF-8 BOM", "UTF-16LE", "UTF-16BE", "windows-1252"
};

// Decodes with ICU; NUL bytes (a binary file) are refused with a clear message.
Result<DecodedText> decode_text(std::string_view bytes);

// Encodes UTF-8 back into one of the encodings above (a BOM where the source had one).
Result<std::string> encode_text(std::string_view utf8, std::string_view encoding);

}  // namespace brisel::formats
