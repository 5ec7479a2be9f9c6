// The text bodies of slide shapes (<a:txBody>): paragraphs, bullet levels and line breaks, as
// Markdown blocks or as the plain text of a table cell.
#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

namespace brisel::formats {

struct SlideParagraph {
  std::vector<std::string> lines;  // plain text between line breaks, trimmed; never empty
  unsigned level = 0;              // the paragraph's "lvl", 0 for the outermost
  bool bullet = false;
};

// The paragraphs of a text body that hold text. A paragraph is a bullet item when it says so
// (<a:buChar>, <a:buAutoNum>, <a:buBlip>) or, in a body placeholder, when it is indented (lvl > 0)
// and does not say otherwise (<a:buNone>).
std::vector<SlideParagraph> slide_paragraphs(const pugi::xml_node& text_body, bool body_placeholder);

// Paragraphs as Markdown blocks: a plain paragraph per block, consecutive bullet items as one list
// nested by 2 spaces per level. Line breaks become hard breaks (a backslash at the line's end).
void append_paragraph_blocks(const std::vector<SlideParagraph>& paragraphs, std::vector<std::string>& blocks);

// A title's paragraphs as one "### " heading; empty when it has no text.
std::string title_heading(const std::vector<SlideParagraph>& paragraphs);

// The plain text of paragraphs, a line per line (for table cells).
std::string plain_text(const std::vector<SlideParagraph>& paragraphs);

}  // namespace brisel::formats
