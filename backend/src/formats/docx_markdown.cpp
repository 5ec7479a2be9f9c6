#include "formats/docx_markdown.hpp"

#include <algorithm>

#include "formats/markdown_table.hpp"
#include "text/markdown.hpp"

namespace brisel::formats::docx {

namespace {

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += separator;
    out += lines[i];
  }
  return out;
}

std::string picture_markdown(const std::string& id) { return "![](brisel-image://" + id + ")"; }

// A cell's text: its paragraphs as lines, a nested table flattened to a line a row (its cells
// separated by spaces). Pictures cannot stand in a pipe table cell: their ids are gathered for after
// the table.
std::string cell_text(const std::vector<DocItem>& items, std::vector<std::string>& picture_ids) {
  std::vector<std::string> lines;
  for (const DocItem& item : items) {
    switch (item.kind) {
      case DocItem::Kind::Paragraph:
        lines.push_back(joined(item.lines, "\n"));
        break;
      case DocItem::Kind::Picture:
        picture_ids.push_back(item.picture_id);
        break;
      case DocItem::Kind::Table:
        for (const auto& row : item.rows) {
          std::vector<std::string> texts;
          for (const TableCell& cell : row) {
            std::string text = cell_text(cell.items, picture_ids);
            if (!text.empty()) texts.push_back(std::move(text));
          }
          if (!texts.empty()) lines.push_back(joined(texts, " "));
        }
        break;
    }
  }
  return joined(lines, "\n");
}

// "#" characters that end a heading's text after a blank would read as its closing sequence and
// vanish.
void keep_closing_hashes(std::string& heading_text) {
  std::size_t run = heading_text.find_last_not_of('#');
  std::size_t start = run == std::string::npos ? 0 : run + 1;
  if (start < heading_text.size() && (start == 0 || heading_text[start - 1] == ' ')) heading_text.insert(heading_text.begin() + static_cast<std::ptrdiff_t>(start), '\\');
}

}  // namespace

void MarkdownBlocks::add(const std::vector<DocItem>& items) {
  for (const DocItem& item : items) {
    switch (item.kind) {
      case DocItem::Kind::Paragraph:
        add_paragraph(item);
        break;
      case DocItem::Kind::Picture:
        blocks_.push_back(Block{picture_markdown(item.picture_id)});
        break;
      case DocItem::Kind::Table:
        add_table(item);
        break;
    }
  }
}

void MarkdownBlocks::append(MarkdownBlocks other) {
  for (Block& block : other.blocks_) blocks_.push_back(std::move(block));
}

void MarkdownBlocks::add_raw(std::string markdown) { blocks_.push_back(Block{std::move(markdown)}); }

void MarkdownBlocks::add_paragraph(const DocItem& item) {
  if (item.heading_level > 0) {
    std::string heading = text::escape_markdown(joined(item.lines, " "));
    keep_closing_hashes(heading);
    blocks_.push_back(Block{std::string(static_cast<std::size_t>(item.heading_level), '#') + " " + heading});
    return;
  }
  std::string prefix;
  std::string continuation;  // what a line after a break starts with, to stay in the list item
  bool list_item = item.list_level >= 0;
  if (list_item) {
    // A list nests one level at a time: deeper than the item before plus one would read as code.
    int previous = !blocks_.empty() && blocks_.back().list_item ? previous_list_level_ : -1;
    int level = std::min(item.list_level, previous + 1);
    previous_list_level_ = level;
    std::string indent(static_cast<std::size_t>(level) * 2, ' ');
    prefix = indent + (item.bulleted ? "- " : "1. ");
    continuation = std::string(prefix.size(), ' ');
  }
  std::string escaped = text::escape_markdown(joined(item.lines, "\n"));
  std::string markdown = prefix;
  for (char c : escaped) {
    if (c == '\n') {
      markdown += "\\\n";  // a hard line break
      markdown += continuation;
    } else {
      markdown += c;
    }
  }
  blocks_.push_back(Block{std::move(markdown), list_item});
}

void MarkdownBlocks::add_table(const DocItem& item) {
  std::vector<TableRow> rows;
  std::vector<std::string> picture_ids;
  bool any_text = false;
  for (const auto& source_row : item.rows) {
    TableRow row;
    for (const TableCell& cell : source_row) {
      row.push_back(cell_text(cell.items, picture_ids));
      any_text = any_text || !row.back().empty();
      row.resize(row.size() + cell.span - 1);
    }
    row.resize(item.columns);
    rows.push_back(std::move(row));
  }
  if (any_text) {
    std::string table = markdown_table(rows);
    while (!table.empty() && table.back() == '\n') table.pop_back();
    blocks_.push_back(Block{std::move(table)});
  }
  for (const std::string& id : picture_ids) blocks_.push_back(Block{picture_markdown(id)});
}

std::string MarkdownBlocks::text() const {
  std::string out;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (i > 0) out += blocks_[i - 1].list_item && blocks_[i].list_item ? "\n" : "\n\n";
    out += blocks_[i].markdown;
  }
  if (!out.empty()) out += '\n';
  return out;
}

}  // namespace brisel::formats::docx
