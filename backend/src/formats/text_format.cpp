/*
 * Ties the text file formats to the decoder and the Markdown escaping: plain text is escaped on
 * reading and unescaped on writing, while Markdown passes through with only its encoding changed.
 */
#include "formats/text_format.hpp"

#include "formats/text_decode.hpp"
#include "text/markdown.hpp"

namespace brisel::formats {

Result<Converted> read_plain_text(std::string_view bytes) {
  auto decoded = decode_text(bytes);
  if (!decoded) return error(decoded.error());
  // Hands on the name of the encoding found, which encode_text accepts for writing the file back.
  return Converted{text::escape_markdown(decoded->utf8), std::move(decoded->encoding), {}};
}

Result<Converted> read_markdown(std::string_view bytes) {
  auto decoded = decode_text(bytes);
  if (!decoded) return error(decoded.error());
  return Converted{std::move(decoded->utf8), std::move(decoded->encoding), {}};
}

Result<std::string> write_plain_text(std::string_view markdown, std::string_view encoding) {
  return encode_text(text::unescape_markdown(markdown), encoding);
}

Result<std::string> write_markdown(std::string_view markdown, std::string_view encoding) {
  return encode_text(markdown, encoding);
}

}  // namespace brisel::formats
