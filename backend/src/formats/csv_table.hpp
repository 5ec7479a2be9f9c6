// CSV as RFC 4180 writes it, read leniently: quoted fields may hold delimiters, quotes and line breaks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brisel::formats {

using CsvRow = std::vector<std::string>;

// The delimiter among , ; tab | that splits the first records most consistently (',' when none does).
char sniff_csv_delimiter(std::string_view text);

// The records of a CSV text. Blank lines hold no data and are skipped; an unterminated quote runs to
// the end of the text rather than losing it.
std::vector<CsvRow> parse_csv(std::string_view text, char delimiter);

// The line end the text uses first ("\r\n" or "\n"; "\n" when it has none).
std::string_view csv_line_end(std::string_view text);

// One field as CSV writes it: quoted (inner quotes doubled) when it holds the delimiter, a quote or a
// line break, or when `always_quote`.
void append_csv_field(std::string& out, std::string_view field, char delimiter, bool always_quote = false);

// Records joined by `line_end`, fields quoted where they hold the delimiter, a quote or a line break.
std::string write_csv(const std::vector<CsvRow>& rows, char delimiter, std::string_view line_end);

}  // namespace brisel::formats
