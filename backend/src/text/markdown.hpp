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

// Removes the backslash escapes (a backslash before ASCII punctuation): the inverse of escape_markdown.
std::string unescape_markdown(std::string_view markdown);

// The text the analyzer reads: the Markdown with escape backslashes removed, and for every byte of it
// the byte offset in the Markdown it came from (plus one entry for the end).
struct DetectionView {
  std::string text;
  std::vector<std::size_t> source_offset;
};
DetectionView detection_view(std::string_view markdown);

}  // namespace brisel::text
