/*
 * Turns CSV bytes into a Markdown table and back; writing decodes the upload again only for its
 * delimiter, line end and ending, since the values come from the Markdown.
 */
#include "formats/csv_format.hpp"

#include "formats/csv_table.hpp"
#include "formats/markdown_table.hpp"
#include "formats/text_decode.hpp"

namespace brisel::formats {

Result<Converted> read_csv(std::string_view bytes) {
  auto decoded = decode_text(bytes);
  if (!decoded) return error(decoded.error());
  const std::string& text = decoded->utf8;
  return Converted{markdown_table(parse_csv(text, sniff_csv_delimiter(text))), std::move(decoded->encoding), {}};
}

Result<std::string> write_csv_file(std::string_view markdown, std::string_view original_bytes,
                                   std::string_view encoding) {
  auto original = decode_text(original_bytes);
  if (!original) return error(original.error());
  std::string_view source = original->utf8;
  char delimiter = sniff_csv_delimiter(source);
  std::string_view line_end = csv_line_end(source);

  std::string csv = write_csv(markdown_table_rows(markdown, line_end), delimiter, line_end);
  bool ends_with_line_end = source.ends_with('\n') || source.ends_with('\r');
  // write_csv ends the last record too, so for a source like "a;b\r\n1;2" the final "\r\n" is cut
  // off again.
  if (!ends_with_line_end && csv.ends_with(line_end)) csv.resize(csv.size() - line_end.size());
  return encode_text(csv, encoding);
}

}  // namespace brisel::formats
