// Rows of cells as a GitHub Markdown pipe table, and back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brisel::formats {

using TableRow = std::vector<std::string>;

// The first row is the header; short rows are padded with empty cells. Cells are plain text: they are
// escaped, and their line breaks become <br>. No rows give an empty text.
std::string markdown_table(const std::vector<TableRow>& rows);

// The rows of the first pipe table in `markdown` (header first, the delimiter row left out), cells
// unescaped and their <br> turned back into `line_break`.
std::vector<TableRow> markdown_table_rows(std::string_view markdown, std::string_view line_break = "\n");

}  // namespace brisel::formats
