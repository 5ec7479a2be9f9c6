// Items of a Word story written as GitHub Markdown: "#" headings, paragraphs, "- " and "1. " list
// items nested by two spaces a level, pipe tables, and pictures as "![](brisel-image://{id})".
#pragma once

#include <string>
#include <vector>

#include "formats/docx_items.hpp"

namespace brisel::formats::docx {

// The Markdown blocks of `items`, in order, without the blank lines between them.
class MarkdownBlocks {
 public:
  void add(const std::vector<DocItem>& items);
  // A block written as it stands (a heading of the reader's own).
  void add_raw(std::string markdown);
  // The blocks of `other` after these.
  void append(MarkdownBlocks other);
  bool empty() const { return blocks_.empty(); }
  // Blocks separated by a blank line, list items of one list by a line break; ends with a line end.
  std::string text() const;

 private:
  struct Block {
    std::string markdown;
    bool list_item = false;
  };
  void add_paragraph(const DocItem& item);
  void add_table(const DocItem& item);

  std::vector<Block> blocks_;
  int previous_list_level_ = -1;
};

}  // namespace brisel::formats::docx
