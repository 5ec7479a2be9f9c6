// A Word story (the body, a header, a footnote…) read into a list of items: paragraphs with their
// heading level or list place, pictures, and tables whose cells hold items again. The Markdown is
// written from these (docx_markdown).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "formats/document_format.hpp"
#include "formats/docx_styles.hpp"
#include "formats/office_package.hpp"
#include "formats/office_reading.hpp"
#include "shell/result.hpp"

namespace brisel::formats::docx {

struct DocItem;

// A table cell: its items, and how many grid columns it spans (its text once, empty cells after).
struct TableCell {
  std::vector<DocItem> items;
  std::size_t span = 1;
};

struct DocItem {
  enum class Kind { Paragraph, Picture, Table };
  Kind kind = Kind::Paragraph;

  // Paragraph: its plain text lines (split at line breaks), never all empty.
  std::vector<std::string> lines;
  int heading_level = 0;  // 1 to 6, 0 for none
  int list_level = -1;    // w:ilvl of a list item, -1 for none
  bool bulleted = false;

  std::string picture_id;  // Picture

  // Table: rows of cells; `columns` is the widest row or the table's grid, whichever is wider.
  std::vector<std::vector<TableCell>> rows;
  std::size_t columns = 0;
};

// A part whose content is read: its name and its relationships (id → part), for the pictures.
struct Story {
  std::string part;
  std::map<std::string, std::string> relationships;
};

// A table padded to more cells than this is refused: a small file of spans and empty rows would
// otherwise fill memory with padding.
inline constexpr std::size_t kMaxTableCells = 1'000'000;

// The items of the block content under `container` (w:body, w:hdr, w:footnote, w:comment…); the
// pictures met are added to `pictures`.
Result<std::vector<DocItem>> read_items(pugi::xml_node container, const Story& story, const ParagraphStyles& styles,
                                        OfficePackage& package, PictureCollector& pictures);

}  // namespace brisel::formats::docx
