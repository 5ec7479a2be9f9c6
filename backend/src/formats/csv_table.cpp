/*
 * Reads CSV text into rows of unquoted strings and writes such rows back. One reader class does
 * the scanning for both the delimiter guess and the full parse, so a guess is judged by the same
 * quoting rules that later apply to the data. A caller sniffs the delimiter first and passes it to
 * the parser, and to the writer if the file is to keep its form.
 */
#include "formats/csv_table.hpp"

#include <algorithm>
#include <map>

namespace brisel::formats {

namespace {

// Records are read one at a time so that sniffing can stop after a few.
class CsvReader {
 public:
  CsvReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

  // Skips blank lines by reading on until a record has content; false means the text is used up,
  // with row left empty or untouched.
  bool next(CsvRow& row) {
    while (pos_ < text_.size()) {
      row.clear();
      bool blank = read_record(row);
      if (!blank) return true;
    }
    return false;
  }

 private:
  // Reads one record; true when the line was blank.
  bool read_record(CsvRow& row) {
    std::string field;
    bool quoted = false;      // inside quotes
    bool any_content = false; // the record has a character or a delimiter
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (quoted) {
        if (c == '"') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            // A doubled quote inside quotes is one quote of the value: "a""b" reads as a"b.
            field += '"';
            pos_ += 2;
            continue;
          }
          quoted = false;
          ++pos_;
          continue;
        }
        field += c;
        ++pos_;
        continue;
      }
      // A quote opens a quoted field only at the field's start; in 5" pipe it is an ordinary
      // character.
      if (c == '"' && field.empty() && !field_had_quotes_) {
        quoted = true;
        field_had_quotes_ = true;
        any_content = true;
        ++pos_;
        continue;
      }
      if (c == delimiter_) {
        row.push_back(std::move(field));
        field.clear();
        field_had_quotes_ = false;
        any_content = true;
        ++pos_;
        continue;
      }
      if (c == '\r' || c == '\n') {
        pos_ += (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ? 2 : 1;
        break;
      }
      field += c;
      any_content = true;
      ++pos_;
    }
    field_had_quotes_ = false;
    // A line holding just "" or a lone delimiter is not blank: the first gives one empty field,
    // the second two, as the field after the last delimiter is pushed below.
    if (!any_content) return true;
    row.push_back(std::move(field));
    return false;
  }

  std::string_view text_;
  char delimiter_;
  std::size_t pos_ = 0;
  bool field_had_quotes_ = false;
};

}  // namespace

char sniff_csv_delimiter(std::string_view text) {
  constexpr std::size_t kSampleRecords = 50;
  char best = ',';
  double best_consistency = 0;
  std::size_t best_fields = 1;
  for (char candidate : {',', ';', '\t', '|'}) {
    if (text.find(candidate) == std::string_view::npos) continue;
    CsvReader reader(text, candidate);
    CsvRow row;
    std::map<std::size_t, std::size_t> records_by_width;
    std::size_t records = 0;
    while (records < kSampleRecords && reader.next(row)) {
      ++records_by_width[row.size()];
      ++records;
    }
    auto most = std::max_element(records_by_width.begin(), records_by_width.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    // The candidate does not split the usual record, so it is no delimiter here even if it occurs
    // in some.
    if (most == records_by_width.end() || most->first < 2) continue;
    // The share of sampled records having the commonest width: 45 of 50 with three fields gives
    // 0.9. On equal shares the wider split wins, and after that the earlier candidate.
    double consistency = static_cast<double>(most->second) / static_cast<double>(records);
    if (consistency > best_consistency || (consistency == best_consistency && most->first > best_fields)) {
      best = candidate;
      best_consistency = consistency;
      best_fields = most->first;
    }
  }
  return best;
}

std::vector<CsvRow> parse_csv(std::string_view text, char delimiter) {
  std::vector<CsvRow> rows;
  CsvReader reader(text, delimiter);
  // Moved from on each turn, then cleared by next() before it is filled again.
  CsvRow row;
  while (reader.next(row)) rows.push_back(std::move(row));
  return rows;
}

std::string_view csv_line_end(std::string_view text) {
  std::size_t at = text.find_first_of("\r\n");
  if (at != std::string_view::npos && text.compare(at, 2, "\r\n") == 0) return "\r\n";
  return "\n";
}

void append_csv_field(std::string& out, std::string_view field, char delimiter, bool always_quote) {
  // A line break has to be quoted as well, or the reader would end the record there.
  bool quote = always_quote || field.find_first_of(std::string{delimiter, '"', '\r', '\n'}) != std::string_view::npos;
  if (!quote) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string write_csv(const std::vector<CsvRow>& rows, char delimiter, std::string_view line_end) {
  std::string out;
  for (const CsvRow& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += delimiter;
      append_csv_field(out, row[i], delimiter);
    }
    out += line_end;
  }
  return out;
}

}  // namespace brisel::formats
