/*
 * Walks a CSV text once, unquoting each field it meets into a value for the callback, then either
 * copies the field's source bytes or encodes the new value, with the separators in between copied
 * as they stand.
 */
#include "formats/csv_rewrite.hpp"

#include "formats/csv_table.hpp"

namespace brisel::formats {

std::string rewrite_csv_fields(std::string_view text, char delimiter,
                               const std::function<std::string(std::string_view)>& change) {
  std::string out;
  out.reserve(text.size());
  std::string value;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  for (;;) {
    const std::size_t start = pos;
    value.clear();
    const bool quoted = pos < n && text[pos] == '"';
    if (quoted) {
      ++pos;
      while (pos < n) {
        if (text[pos] == '"') {
          if (pos + 1 < n && text[pos + 1] == '"') {
            value += '"';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        value += text[pos++];
      }
    }
    // Characters after a closing quote belong to the field, as the reader takes them.
    while (pos < n && text[pos] != delimiter && text[pos] != '\r' && text[pos] != '\n') value += text[pos++];

    std::string changed = change(value);
    // The comparison is between unquoted values, so a field written "abc" with needless quotes
    // keeps them when the callback returns abc.
    if (changed == value) out.append(text.substr(start, pos - start));
    else append_csv_field(out, changed, delimiter, quoted);

    if (pos >= n) break;
    // Otherwise a single byte: the delimiter, or a lone carriage return or line feed.
    std::size_t separator = text.compare(pos, 2, "\r\n") == 0 ? 2 : 1;
    out.append(text.substr(pos, separator));
    pos += separator;
    if (pos >= n) break;
  }
  return out;
}

}  // namespace brisel::formats
