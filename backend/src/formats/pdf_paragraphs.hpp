// A PDF page's words, as a text layer gives them (reading order, boxes in points from the top left
// corner), put back together into lines and paragraphs.
#pragma once

#include <string>
#include <vector>

namespace brisel::formats {

struct PdfWord {
  std::string text;  // UTF-8
  double x = 0, y = 0, w = 0, h = 0;
  bool space_after = false;
};

// Plain paragraphs, not escaped. Words whose boxes overlap vertically form a line; a line starts a
// new paragraph when the gap above it exceeds 0.6 of the line height, when it stands higher than
// the line before (a new column), or when its height differs by more than a third (a heading).
// The lines of a paragraph are joined by a space; after a letter and a hyphen without one, and the
// hyphen is dropped when the next line goes on in lower case ("exam-" then "ple").
std::vector<std::string> paragraphs_of(const std::vector<PdfWord>& words);

}  // namespace brisel::formats
