// Any CSV: no crash; the Markdown table gives back the rows it was made from, and the CSV writer's
// output parses back into the same rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formats/csv_format.hpp"
#include "formats/csv_table.hpp"
#include "formats/markdown_table.hpp"
#include "formats/text_decode.hpp"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A cell as the table keeps it: line breaks as "\n", outer spaces and tabs dropped.
std::string as_in_table(std::string cell) {
  std::string out;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] == '\r') {
      out += '\n';
      if (i + 1 < cell.size() && cell[i + 1] == '\n') ++i;
    } else {
      out += cell[i];
    }
  }
  std::size_t begin = out.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  return out.substr(begin, out.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto converted = brisel::formats::read_csv(bytes);
  if (!converted) return 0;
  auto decoded = brisel::formats::decode_text(bytes);
  if (!decoded) std::abort();
  char delimiter = brisel::formats::sniff_csv_delimiter(decoded->utf8);
  Rows rows = brisel::formats::parse_csv(decoded->utf8, delimiter);

  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  Rows expected;
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < columns; ++i) cells.push_back(i < row.size() ? as_in_table(row[i]) : "");
    expected.push_back(std::move(cells));
  }
  if (brisel::formats::markdown_table_rows(converted->markdown) != expected) std::abort();

  std::vector<std::vector<std::string>> written_rows;
  for (const auto& row : rows)
    if (!(row.size() == 1 && row[0].empty())) written_rows.push_back(row);
  std::string csv = brisel::formats::write_csv(written_rows, delimiter, "\r\n");
  if (brisel::formats::parse_csv(csv, delimiter) != written_rows) std::abort();

  auto exported = brisel::formats::write_csv_file(converted->markdown, bytes, converted->encoding);
  (void)exported;
  return 0;
}
