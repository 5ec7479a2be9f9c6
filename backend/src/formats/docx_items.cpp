#include "formats/docx_items.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "formats/docx_runs.hpp"
#include "formats/office_reading.hpp"

namespace brisel::formats::docx {

namespace {

// A grid count (w:gridSpan, w:gridBefore); 0 when absent or not a number. No real table comes near
// the cap, which keeps the sum of a row's spans far from overflowing.
std::size_t grid_count(pugi::xml_node node) {
  constexpr std::size_t kCap = 10'000;
  std::string_view text = prefixed_attribute(node, "val");
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = std::min(kCap, value * 10 + static_cast<std::size_t>(c - '0'));
  }
  return value;
}

// Property elements hold no text of the document; deleted and moved-from content is not shown.
bool is_skipped_block(std::string_view name) {
  return name == "del" || name == "moveFrom" || name == "sectPr" || name == "pPr" || name == "rPr" ||
         name == "sdtPr" || name == "sdtEndPr" || name == "tblPr" || name == "tblGrid" || name == "trPr" ||
         name == "tcPr" || name == "tblPrEx";
}

std::string_view trimmed(std::string_view line) {
  std::size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return line.substr(begin, line.find_last_not_of(" \t") - begin + 1);
}

class ItemWalk {
 public:
  ItemWalk(const Story& story, const ParagraphStyles& styles, OfficePackage& package, PictureCollector& pictures)
      : story_(story), styles_(styles), package_(package), pictures_(pictures) {}

  void container(pugi::xml_node node, std::vector<DocItem>& out) {
    for (pugi::xml_node child : node.children()) {
      if (failure_ || child.type() != pugi::node_element) continue;
      std::string_view name = local_name(child);
      if (name == "p") {
        paragraph(child, out);
      } else if (name == "tbl") {
        table(child, out);
      } else if (name == "AlternateContent") {
        container(chosen_alternative(child), out);
      } else if (!is_skipped_block(name)) {
        container(child, out);  // w:sdt, w:sdtContent, w:customXml, w:ins, w:moveTo…
      }
    }
  }

  const std::optional<std::string>& failure() const { return failure_; }
  bool in_field_instruction() const { return fields_.in_instruction(); }

 private:
  void paragraph(pugi::xml_node node, std::vector<DocItem>& out) {
    std::vector<RunPiece> pieces;
    append_paragraph_pieces(node, fields_, pieces);
    std::vector<std::string> lines(1);
    bool first_text = true;
    auto flush = [&] {
      DocItem item = text_item(lines);
      lines.assign(1, {});
      if (item.lines.empty()) return;
      if (first_text) {
        item.heading_level = styles_.heading_level(node);
        if (auto list = styles_.list_of(node); list && item.heading_level == 0) {
          item.list_level = list->level;
          item.bulleted = styles_.is_bulleted(*list);
        }
        first_text = false;
      }
      out.push_back(std::move(item));
    };
    for (const RunPiece& piece : pieces) {
      switch (piece.kind) {
        case PieceKind::Text:
          lines.back() += piece.text;
          break;
        case PieceKind::LineBreak:
          lines.emplace_back();
          break;
        case PieceKind::Picture:
          flush();
          picture(piece.relationship, out);
          break;
        case PieceKind::TextBox:
          flush();
          container(piece.node, out);
          break;
      }
    }
    flush();
  }

  // Lines trimmed (Markdown would drop their outer blanks, and four would make code), empty ones at
  // either end dropped (a break that ends a paragraph shows nothing).
  static DocItem text_item(std::vector<std::string>& lines) {
    DocItem item;
    for (std::string& line : lines) {
      std::replace(line.begin(), line.end(), '\n', ' ');
      std::replace(line.begin(), line.end(), '\r', ' ');
      item.lines.emplace_back(trimmed(line));
    }
    while (!item.lines.empty() && item.lines.back().empty()) item.lines.pop_back();
    auto first = std::find_if(item.lines.begin(), item.lines.end(), [](const std::string& l) { return !l.empty(); });
    item.lines.erase(item.lines.begin(), first);
    return item;
  }

  void picture(const std::string& relationship, std::vector<DocItem>& out) {
    auto part = story_.relationships.find(relationship);
    if (part == story_.relationships.end()) return;  // a linked picture, or one the package lacks
    auto id = pictures_.add(package_, part->second);
    if (!id) {
      failure_ = id.error();
      return;
    }
    if (!*id) return;
    DocItem item;
    item.kind = DocItem::Kind::Picture;
    item.picture_id = **id;
    out.push_back(std::move(item));
  }

  void table(pugi::xml_node node, std::vector<DocItem>& out) {
    DocItem item;
    item.kind = DocItem::Kind::Table;
    for (pugi::xml_node column : child_by_local_name(node, "tblGrid").children())
      if (local_name(column) == "gridCol") ++item.columns;
    rows(node, item.rows);
    for (const auto& row : item.rows) {
      std::size_t width = 0;
      for (const TableCell& cell : row) width += cell.span;
      item.columns = std::max(item.columns, width);
    }
    if (!item.rows.empty() && item.rows.size() * item.columns > kMaxTableCells) {
      failure_ = damaged(fmt::format("a table has {} rows of {} columns, more than a document can hold",
                                     item.rows.size(), item.columns))
                     .text;
    }
    if (!item.rows.empty()) out.push_back(std::move(item));
  }

  // Rows, also those inside content controls or custom XML; a row deleted as a tracked change is
  // left out. Columns skipped before the first cell (w:gridBefore) are an empty cell.
  void rows(pugi::xml_node parent, std::vector<std::vector<TableCell>>& out) {
    for (pugi::xml_node child : parent.children()) {
      if (failure_ || child.type() != pugi::node_element) continue;
      std::string_view name = local_name(child);
      if (name == "tr") {
        pugi::xml_node properties = child_by_local_name(child, "trPr");
        if (child_by_local_name(properties, "del")) continue;
        std::vector<TableCell> row;
        if (std::size_t before = grid_count(child_by_local_name(properties, "gridBefore")); before > 0)
          row.push_back(TableCell{{}, before});
        cells(child, row);
        out.push_back(std::move(row));
      } else if (name == "sdt" || name == "sdtContent" || name == "customXml") {
        rows(child, out);
      }
    }
  }

  // The continuation of a vertical merge is an empty cell.
  void cells(pugi::xml_node parent, std::vector<TableCell>& row) {
    for (pugi::xml_node child : parent.children()) {
      if (failure_ || child.type() != pugi::node_element) continue;
      std::string_view name = local_name(child);
      if (name == "tc") {
        pugi::xml_node properties = child_by_local_name(child, "tcPr");
        pugi::xml_node merge = child_by_local_name(properties, "vMerge");
        TableCell cell{{}, std::max<std::size_t>(1, grid_count(child_by_local_name(properties, "gridSpan")))};
        if (!merge || prefixed_attribute(merge, "val") == "restart") container(child, cell.items);
        row.push_back(std::move(cell));
      } else if (name == "sdt" || name == "sdtContent" || name == "customXml") {
        cells(child, row);
      }
    }
  }

  const Story& story_;
  const ParagraphStyles& styles_;
  OfficePackage& package_;
  PictureCollector& pictures_;
  FieldState fields_;
  std::optional<std::string> failure_;
};

}  // namespace

Result<std::vector<DocItem>> read_items(pugi::xml_node container, const Story& story, const ParagraphStyles& styles,
                                        OfficePackage& package, PictureCollector& pictures) {
  ItemWalk walk(story, styles, package, pictures);
  std::vector<DocItem> items;
  walk.container(container, items);
  if (walk.failure()) return error(*walk.failure());
  // Text after a field that never reaches its result would be hidden as instruction: refuse rather
  // than leave it out unseen.
  if (walk.in_field_instruction()) return damaged(fmt::format("a field in \"{}\" has no end", story.part));
  return items;
}

}  // namespace brisel::formats::docx
