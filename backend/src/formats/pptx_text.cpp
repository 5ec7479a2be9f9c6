/*
 * Reads slide text in two stages: slide_paragraphs turns the XML into paragraphs of plain lines,
 * and the other public functions render those as blocks, a heading or cell text. Escaping belongs
 * to the second stage, so the lines must stay unescaped until then; plain_text returns them
 * without any escaping.
 */
#include "formats/pptx_text.hpp"

#include <algorithm>

#include "formats/office_package.hpp"
#include "formats/office_reading.hpp"
#include "text/markdown.hpp"

namespace brisel::formats {

namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  std::size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

// Closes the line being gathered and empties the buffer for the next. A blank line is dropped, so
// two breaks in a row leave no gap.
void end_line(std::string& current, std::vector<std::string>& lines) {
  std::string_view line = trim(current);
  if (!line.empty()) lines.emplace_back(line);
  current.clear();
}

// The paragraph's text lines: runs and fields (<a:t>) joined, split at <a:br>.
std::vector<std::string> paragraph_lines(const pugi::xml_node& paragraph) {
  std::vector<std::string> lines;
  std::string current;
  for (pugi::xml_node child : paragraph.children()) {
    std::string_view kind = local_name(child);
    if (kind == "r" || kind == "fld") {
      for (pugi::xml_node part : child.children())
        if (local_name(part) == "t") current += part.text().get();
    } else if (kind == "br") {
      end_line(current, lines);
    }
  }
  // The last line has no break after it, so it is closed here.
  end_line(current, lines);
  return lines;
}

std::string escaped_lines(const std::vector<std::string>& lines, std::string_view continuation_indent) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) {
      // Written before each line but the first, so the text never ends in a stray backslash.
      out += "\\\n";
      out += continuation_indent;
    }
    out += text::escape_markdown(line);
  }
  return out;
}

}  // namespace

std::vector<SlideParagraph> slide_paragraphs(const pugi::xml_node& text_body, bool body_placeholder) {
  std::vector<SlideParagraph> paragraphs;
  for (pugi::xml_node node : text_body.children()) {
    if (local_name(node) != "p") continue;
    SlideParagraph paragraph;
    paragraph.lines = paragraph_lines(node);
    // Dropping blank paragraphs here is what keeps `lines` non-empty for the rendering functions.
    if (paragraph.lines.empty()) continue;
    pugi::xml_node properties = child_by_local_name(node, "pPr");
    // A missing "lvl" reads as 0, and larger values are cut to 8, the deepest of the nine levels.
    paragraph.level = std::min(properties.attribute("lvl").as_uint(), 8u);
    bool says_bullet = child_by_local_name(properties, "buChar") || child_by_local_name(properties, "buAutoNum") ||
                       child_by_local_name(properties, "buBlip");
    bool says_none = child_by_local_name(properties, "buNone");
    // An explicit bullet counts at any level and in any shape. Without one, a body paragraph at
    // level 1 is an item, at level 0 it is plain, and at level 1 with <a:buNone> it is plain too.
    paragraph.bullet = says_bullet || (body_placeholder && paragraph.level > 0 && !says_none);
    paragraphs.push_back(std::move(paragraph));
  }
  return paragraphs;
}

void append_paragraph_blocks(const std::vector<SlideParagraph>& paragraphs, std::vector<std::string>& blocks) {
  std::string list;
  int depth = -1;  // of the list's last item; -1 outside a list
  for (const SlideParagraph& paragraph : paragraphs) {
    if (!paragraph.bullet) {
      // The open list goes out before the plain paragraph, to keep the reading order. The clear()
      // below is needed because a moved-from string has no defined content.
      if (!list.empty()) blocks.push_back(std::move(list));
      list.clear();
      depth = -1;
      blocks.push_back(escaped_lines(paragraph.lines, ""));
      continue;
    }
    // An item may go one level deeper than the one before it, no further: a deeper indent would
    // read as code.
    depth = std::min(static_cast<int>(paragraph.level), depth + 1);
    // Levels 0, 3, 1 give depths 0, 1, 1 and so indents of 0, 2 and 2 spaces. A list that opens at
    // level 2 starts at depth 0, because depth is -1 outside a list.
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    if (!list.empty()) list += '\n';
    // Continuation lines are indented two spaces past the dash, under the item's text, so that
    // they stay part of the item.
    list += indent + "- " + escaped_lines(paragraph.lines, indent + "  ");
  }
  if (!list.empty()) blocks.push_back(std::move(list));
}

std::string title_heading(const std::vector<SlideParagraph>& paragraphs) {
  std::string title;
  for (const SlideParagraph& paragraph : paragraphs) {
    for (const std::string& line : paragraph.lines) {
      // A Markdown heading is a single line, so breaks and paragraph ends become spaces.
      if (!title.empty()) title += ' ';
      title += line;
    }
  }
  return title.empty() ? title : "### " + text::escape_markdown(title);
}

std::string plain_text(const std::vector<SlideParagraph>& paragraphs) {
  std::string out;
  for (const SlideParagraph& paragraph : paragraphs) {
    for (const std::string& line : paragraph.lines) {
      if (!out.empty()) out += '\n';
      out += line;
    }
  }
  return out;
}

}  // namespace brisel::formats
