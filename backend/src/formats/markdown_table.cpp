/*
 * Converts between rows of plain-text cells and a pipe table, one direction per public function.
 * Writing goes from markdown_table through append_row to cell_markdown, which escapes the text.
 * Reading goes line by line in markdown_table_rows, then through split_cells, trim and cell_text,
 * which undoes the escaping. Splitting has to come before unescaping, since an escaped pipe inside
 * a cell would otherwise look like a cell border.
 */
#include "formats/markdown_table.hpp"

#include <algorithm>

#include "text/markdown.hpp"

namespace brisel::formats {

namespace {

// Escapes each line on its own and puts the <br> between them afterwards, so the tag itself is not
// escaped. "a\r\nb" gives "a<br>b": the pair counts as one break, a lone \r or \n as one too.
std::string cell_markdown(std::string_view plain) {
  std::string out;
  std::size_t line = 0;
  while (true) {
    std::size_t end = plain.find_first_of("\r\n", line);
    out += text::escape_markdown(plain.substr(line, end == std::string_view::npos ? end : end - line), true);
    if (end == std::string_view::npos) break;
    out += "<br>";
    line = end + (plain.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return out;
}

void append_row(std::string& out, const TableRow& row, std::size_t columns) {
  out += '|';
  for (std::size_t i = 0; i < columns; ++i) {
    out += ' ';
    if (i < row.size()) out += cell_markdown(row[i]);
    out += " |";
  }
  out += '\n';
}

std::string_view trim(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// A data row of dashes passes this test as well, so the caller must also check the row's position.
bool is_delimiter_row(std::string_view line) {
  return line.find('-') != std::string_view::npos && line.find_first_not_of("|:- \t") == std::string_view::npos;
}

// Splits a row at the pipes that no backslash escapes; the outer pipes are optional.
std::vector<std::string_view> split_cells(std::string_view line) {
  if (line.starts_with('|')) line.remove_prefix(1);
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      // Skips the character after a backslash, so "a \| b" stays one cell.
      ++i;
    } else if (line[i] == '|') {
      cells.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  // After a closing pipe start equals the line's size, so "| a | b |" gives two cells and no empty
  // third.
  if (start < line.size()) cells.push_back(line.substr(start));
  return cells;
}

bool starts_line_break(std::string_view cell, std::size_t at, std::size_t& length) {
  for (std::string_view tag : {"<br>", "<br/>", "<br />", "<BR>"}) {
    if (cell.compare(at, tag.size(), tag) == 0) {
      length = tag.size();
      return true;
    }
  }
  return false;
}

std::string cell_text(std::string_view cell, std::string_view line_break) {
  std::string out;
  std::size_t part = 0;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    std::size_t length = 0;
    if (cell[i] == '\\') {
      ++i;
    } else if (cell[i] == '<' && starts_line_break(cell, i, length)) {
      out += text::unescape_markdown(cell.substr(part, i - part));
      out += line_break;
      // The loop adds the last step itself. In "a<br>b" the tag starts at 1 with length 4, so i
      // becomes 4 and the next part starts at 5.
      i += length - 1;
      part = i + 1;
    }
  }
  if (part < cell.size()) out += text::unescape_markdown(cell.substr(part));
  return out;
}

}  // namespace

std::string markdown_table(const std::vector<TableRow>& rows) {
  std::size_t columns = 0;
  for (const TableRow& row : rows) columns = std::max(columns, row.size());
  if (rows.empty() || columns == 0) return {};
  std::string out;
  append_row(out, rows.front(), columns);
  out += '|';
  for (std::size_t i = 0; i < columns; ++i) out += " --- |";
  out += '\n';
  for (std::size_t r = 1; r < rows.size(); ++r) append_row(out, rows[r], columns);
  return out;
}

std::vector<TableRow> markdown_table_rows(std::string_view markdown, std::string_view line_break) {
  std::vector<TableRow> rows;
  bool in_table = false;
  std::size_t line_number = 0;
  for (std::size_t start = 0; start <= markdown.size();) {
    std::size_t end = markdown.find('\n', start);
    if (end == std::string_view::npos) end = markdown.size();
    std::string_view line = markdown.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    start = end + 1;

    // Only the first line of the table needs a leading pipe; after it, lines without one still
    // count as rows until a blank line.
    if (line.empty() || (!line.starts_with('|') && !in_table)) {
      if (in_table) break;
      continue;
    }
    // The row after the header is the delimiter row.
    if (in_table && line_number == 1 && is_delimiter_row(line)) {
      // Moves the count past 1, so a later row of dashes is kept as data.
      ++line_number;
      continue;
    }
    in_table = true;
    ++line_number;
    TableRow row;
    for (std::string_view cell : split_cells(line)) row.push_back(cell_text(trim(cell), line_break));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace brisel::formats
