// Plain text inside Markdown: escaped so that it shows as written, and read back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::text {

// Escapes only what would change the rendering (emphasis, code, links, HTML, line-start markers,
// table pipes when in_table), by a backslash before the character. Line ends are kept as they are.
std::string escape_markdown(std::string_view plain, bool in_table = false);

// Where a piece of plain text sits in Markdown that the caller writes around it.
struct EscapeContext {
  bool in_table = false;       // inside a table cell: '|' escaped, no block markers apply
  bool at_line_start = true;   // the text's first character begins a line
  bool open_before = false;    // what precedes the text is Markdown the caller writes (unknown here)
  bool open_after = false;     // what follows the text is Markdown the caller writes
  bool in_link_text = false;   // inside [...] of a link: ']' escaped
};

// escape_markdown for a piece of a line or block: no indented code blocks are assumed, and characters
// next to an open edge are escaped whenever the unknown neighbour could make them active.
std::string escape_markdown_fragment(std::string_view plain, const EscapeContext& context);

// True for the characters a backslash can escape in CommonMark.
bool is_ascii_punctuation(char c);

// Removes the backslash escapes (a backslash before ASCII punctuation): the inverse of escape_markdown.
std::string unescape_markdown(std::string_view markdown);

// The text the analyzer reads: the Markdown with escape backslashes removed, and for every byte of it
// the byte offset in the Markdown it came from (plus one entry for the end). An escaped character
// maps to its backslash, so [offset[start], offset[end]) holds a finding's escapes and no others.
struct DetectionView {
  std::string text;
  std::vector<std::size_t> source_offset;
};
DetectionView detection_view(std::string_view markdown);

}  // namespace brisel::text
