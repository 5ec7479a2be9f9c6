#include "formats/pdf_paragraphs.hpp"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace brisel::formats {

namespace {

struct Line {
  std::string text;
  double top = 0, bottom = 0;
  double height() const { return bottom - top; }
};

bool same_line(const Line& line, const PdfWord& last, const PdfWord& word) {
  const double overlap = std::min(line.bottom, word.y + word.h) - std::max(line.top, word.y);
  const double smaller = std::min(line.height(), word.h);
  // A word that starts left of the previous one's start has moved to another line or column.
  return overlap > 0.5 * smaller && word.x >= last.x;
}

std::vector<Line> lines_of(const std::vector<PdfWord>& words) {
  std::vector<Line> lines;
  const PdfWord* last = nullptr;
  for (const PdfWord& word : words) {
    if (word.text.empty()) continue;
    if (last == nullptr || !same_line(lines.back(), *last, word)) {
      lines.push_back(Line{word.text, word.y, word.y + word.h});
    } else {
      Line& line = lines.back();
      // A gap wider than a fifth of the height is a space even where the layer marks none.
      const bool spaced = last->space_after || word.x - (last->x + last->w) > 0.2 * word.h;
      line.text += spaced ? " " + word.text : word.text;
      line.top = std::min(line.top, word.y);
      line.bottom = std::max(line.bottom, word.y + word.h);
    }
    last = &word;
  }
  return lines;
}

bool starts_paragraph(const Line& previous, const Line& line) {
  const double height = std::max(previous.height(), 1e-6);
  if (line.top < previous.top) return true;
  if (line.top - previous.bottom > 0.6 * height) return true;
  const double ratio = line.height() / height;
  return ratio > 4.0 / 3.0 || ratio < 3.0 / 4.0;
}

UChar32 first_code_point(const std::string& text) {
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return c;
}

UChar32 code_point_before_last_byte(const std::string& text) {
  int32_t i = static_cast<int32_t>(text.size()) - 1;  // the hyphen's byte
  UChar32 c = 0;
  if (i <= 0) return -1;
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
  return c;
}

// How a line that ends with a letter and a hyphen continues: "exam-" then "ple" is one word broken
// at the line end; "Saint-" then "Étienne" keeps its hyphen.
enum class Join { Space, DropHyphen, KeepHyphen };

Join join_of(const std::string& paragraph, const std::string& next) {
  if (paragraph.empty() || paragraph.back() != '-' || next.empty()) return Join::Space;
  if (!u_isalpha(code_point_before_last_byte(paragraph))) return Join::Space;
  const UChar32 first = first_code_point(next);
  if (u_islower(first)) return Join::DropHyphen;
  return u_isalpha(first) ? Join::KeepHyphen : Join::Space;
}

}  // namespace

std::vector<std::string> paragraphs_of(const std::vector<PdfWord>& words) {
  std::vector<std::string> paragraphs;
  const Line* previous = nullptr;
  for (const Line& line : lines_of(words)) {
    if (previous == nullptr || starts_paragraph(*previous, line)) {
      paragraphs.push_back(line.text);
    } else {
      std::string& paragraph = paragraphs.back();
      const Join join = join_of(paragraph, line.text);
      if (join == Join::DropHyphen) paragraph.pop_back();
      if (join == Join::Space) paragraph += ' ';
      paragraph += line.text;
    }
    previous = &line;
  }
  return paragraphs;
}

}  // namespace brisel::formats
