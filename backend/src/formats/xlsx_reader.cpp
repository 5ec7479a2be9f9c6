/*
 * Turns each worksheet into a heading, a pipe table of its used range and the pictures of its
 * drawing. read_xlsx first fills a Workbook with what the sheets share, then calls append_sheet
 * for each entry, as cells cannot be read without it. A SheetReader gathers the non-empty cells
 * first and lays them out afterwards, when the size of the table is known. Cell texts are held as
 * views, so the sheet's XML and the Workbook must stay alive and unchanged until then. The first
 * error ends the whole read.
 */
#include "formats/xlsx_reader.hpp"

#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include "formats/markdown_table.hpp"
#include "formats/office_reading.hpp"
#include "formats/xlsx_values.hpp"
#include "text/markdown.hpp"

namespace brisel::formats {

namespace {

// Limits the used range, rows times columns, and not the filled cells: two cells far apart are
// enough to pass it.
constexpr std::size_t kMaxSheetCells = 1'000'000;
// Shared strings can be referred to from any number of cells: the text a sheet may add up to is
// bounded as well, so that a small file cannot expand into gigabytes of Markdown.
constexpr std::size_t kMaxSheetText = std::size_t{64} << 20;

// Checks the node type as well, so that text or comments between elements are not taken for one.
bool is_element(const pugi::xml_node& node, std::string_view local) {
  return node.type() == pugi::node_element && local_name(node) == local;
}

// The text of a shared or inline string: its own <t>, or the <t> of each rich text run. Phonetic
// guides (<rPh>) repeat the text in another script and are left out.
std::string string_item_text(const pugi::xml_node& item) {
  std::string text;
  for (pugi::xml_node child : item.children()) {
    if (is_element(child, "t")) {
      text += child.text().get();
    } else if (is_element(child, "r")) {
      for (pugi::xml_node run_part : child.children())
        if (is_element(run_part, "t")) text += run_part.text().get();
    }
  }
  return text;
}

// What the cells of every sheet depend on. It is filled once, before the first sheet, and only
// read after that.
struct Workbook {
  std::string part;
  bool date1904 = false;
  // In file order, as cells refer to an entry by its index from 0. Cell texts point into these
  // strings, so the list must not change while a sheet is read.
  std::vector<std::string> shared_strings;
  std::vector<DateKind> date_kinds;  // by cell style index (cellXfs)
};

// The workbook's part of a relationship type, parsed; null when the workbook has none.
Result<std::unique_ptr<pugi::xml_document>> workbook_part_of_type(OfficePackage& package, const Workbook& workbook,
                                                                  std::string_view type_suffix) {
  auto parts = related_parts(package, workbook.part, type_suffix);
  if (!parts) return damaged(parts.error());
  // A missing part is a success with a null document, which callers must test for before using it.
  if (parts->empty()) return std::unique_ptr<pugi::xml_document>();
  auto doc = package.read_xml(parts->front());
  if (!doc) return damaged(doc.error());
  return doc;
}

Status read_shared_strings(OfficePackage& package, Workbook& workbook) {
  auto doc = workbook_part_of_type(package, workbook, "/sharedStrings");
  if (!doc) return error(doc.error());
  if (!*doc) return {};
  for (pugi::xml_node item : (*doc)->document_element().children()) {
    // An item without text is stored too; skipping it would shift the index of every later string.
    if (is_element(item, "si")) workbook.shared_strings.push_back(string_item_text(item));
  }
  return {};
}

// Works out once for each cell style whether it shows a date, so that reading a cell needs only a
// lookup by style index.
Status read_date_styles(OfficePackage& package, Workbook& workbook) {
  auto doc = workbook_part_of_type(package, workbook, "/styles");
  if (!doc) return error(doc.error());
  if (!*doc) return {};
  pugi::xml_node style_sheet = (*doc)->document_element();
  // The codes are gathered first because the styles further down refer to them by id.
  std::map<std::uint32_t, std::string> custom_codes;
  for (pugi::xml_node format : child_by_local_name(style_sheet, "numFmts").children()) {
    if (is_element(format, "numFmt")) {
      custom_codes[format.attribute("numFmtId").as_uint()] = format.attribute("formatCode").value();
    }
  }
  for (pugi::xml_node xf : child_by_local_name(style_sheet, "cellXfs").children()) {
    if (!is_element(xf, "xf")) continue;
    std::uint32_t id = xf.attribute("numFmtId").as_uint();
    auto custom = custom_codes.find(id);
    // Adds one entry for each <xf>, dates or not, to keep the list in step with the style index.
    // An id the workbook does not define is passed on with an empty code, so date_kind has only
    // the number to go by.
    workbook.date_kinds.push_back(date_kind(id, custom == custom_codes.end() ? "" : custom->second));
  }
  return {};
}

// `text` owns nothing: it points into the sheet's XML, the shared strings, the reader's own texts
// or a literal.
struct SheetCell {
  CellPosition position;
  std::string_view text;
};

// Reads one sheet's cells and lays out its used range.
class SheetReader {
 public:
  // Meant for one sheet: cells and the text count are never reset. The workbook and the name must
  // outlive the reader.
  SheetReader(const Workbook& workbook, std::string_view name) : workbook_(workbook), name_(name) {}

  Result<std::string> table(const pugi::xml_node& sheet_data) {
    // Row and cell numbers are optional in the file. A row without one follows the row before it:
    // after a row numbered 5 it is row 6.
    std::uint32_t next_row = 1;
    for (pugi::xml_node row : sheet_data.children()) {
      if (!is_element(row, "row")) continue;
      std::uint32_t row_number = next_row;
      if (std::string_view r = row.attribute("r").value(); !r.empty()) {
        auto parsed = parse_row_number(r);
        if (!parsed) return damaged(fmt::format("the sheet \"{}\" has a malformed row number \"{}\"", name_, r));
        row_number = *parsed;
      }
      // The first cell without a reference stands in column 1, each later one just right of the
      // cell before it: after C2 comes D2.
      CellPosition next{row_number, 1};
      for (pugi::xml_node cell : row.children()) {
        if (!is_element(cell, "c")) continue;
        auto read = read_cell(cell, next);
        if (!read) return error(read.error());
        // Built from the position that read_cell returns, because a cell's own reference overrides
        // the expected one.
        next = CellPosition{read->row, read->column + 1};
      }
      next_row = row_number + 1;
    }
    return layout();
  }

 private:
  // Reads a cell at its reference (or after the previous one when it has none); gives its position.
  Result<CellPosition> read_cell(const pugi::xml_node& cell, CellPosition position) {
    if (std::string_view r = cell.attribute("r").value(); !r.empty()) {
      auto parsed = parse_cell_reference(r);
      if (!parsed) return damaged(fmt::format("the sheet \"{}\" has a malformed cell reference \"{}\"", name_, r));
      position = *parsed;
    }
    // Checked before the text is looked at, so even an empty cell too far right fails the sheet.
    if (position.column > kMaxSheetColumns) {
      return error(fmt::format("the sheet \"{}\" is too wide: it has cells past column 16,384", name_));
    }
    auto text = cell_text(cell);
    if (!text) return error(text.error());
    // Empty cells are not kept, so cells that carry only formatting do not widen the used range.
    if (!text->empty()) {
      // Counts a shared string again for every cell that uses it, as each use is written out in
      // full: a 1 MiB string passes the limit at its 65th cell.
      text_bytes_ += text->size();
      if (text_bytes_ > kMaxSheetText) {
        return error(fmt::format("the sheet \"{}\" holds too much text to read (over 64 MiB)", name_));
      }
      cells_.push_back(SheetCell{position, *text});
    }
    return position;
  }

  // Picks the reading by the cell's type and returns a view that stays valid while the reader, the
  // workbook and the sheet's XML live.
  Result<std::string_view> cell_text(const pugi::xml_node& cell) {
    std::string_view type = cell.attribute("t").value();
    pugi::xml_node value = child_by_local_name(cell, "v");
    std::string_view stored = value.text().get();
    // Comes before the test for <v>, because an inline string keeps its text in <is> and needs no
    // <v>.
    if (type == "inlineStr") return own(string_item_text(child_by_local_name(cell, "is")));
    if (!value) return std::string_view{};
    if (type == "s") {
      // The default for a <v> without text is the size of the list, which is out of range and so
      // ends in the error below.
      std::size_t index = value.text().as_ullong(workbook_.shared_strings.size());
      if (index >= workbook_.shared_strings.size()) {
        return damaged(fmt::format("the sheet \"{}\" refers to a shared string that does not exist (\"{}\")", name_,
                                   stored));
      }
      return std::string_view(workbook_.shared_strings[index]);
    }
    if (type == "b") return std::string_view(stored == "1" || stored == "true" ? "TRUE" : "FALSE");
    if (type == "e" || type == "str" || type == "d") return stored;  // errors (#N/A) and texts as written
    // What is left is a number. A cell without a style attribute uses style 0.
    std::size_t style = cell.attribute("s").as_uint();
    if (style < workbook_.date_kinds.size() && workbook_.date_kinds[style] != DateKind::None) {
      // A number that cannot be turned into a date falls through and is shown as a plain number.
      if (auto date = date_from_serial(stored, workbook_.date_kinds[style], workbook_.date1904)) return own(*date);
    }
    return own(general_number(stored));
  }

  // Stores a text made while reading and returns a view of the stored copy, since a view of the
  // argument would dangle on return.
  std::string_view own(std::string text) { return owned_.emplace_back(std::move(text)); }

  // Finds the smallest rectangle around the gathered cells and fills it, leaving the gaps empty.
  // Cells B3 and D4 give rows 3 to 4 and columns 2 to 4, a table of 2 by 3 with D4 at [1][2].
  Result<std::string> layout() {
    if (cells_.empty()) return std::string();
    // The limits start at the opposite ends so that the first cell replaces them; with no cells
    // they would stay crossed, hence the return above.
    std::uint32_t top = kMaxSheetRows, bottom = 0, left = kMaxSheetColumns, right = 0;
    for (const SheetCell& cell : cells_) {
      top = std::min(top, cell.position.row);
      bottom = std::max(bottom, cell.position.row);
      left = std::min(left, cell.position.column);
      right = std::max(right, cell.position.column);
    }
    const std::size_t rows = bottom - top + 1, columns = right - left + 1;
    // Tested before the table is allocated, since its size depends on how far apart the cells lie
    // and not on the size of the file.
    if (rows * columns > kMaxSheetCells) {
      return error(fmt::format("the sheet \"{}\" is too large: {} rows by {} columns is over 1,000,000 cells", name_,
                               rows, columns));
    }
    std::vector<TableRow> table(rows, TableRow(columns));
    // A cell written twice keeps its last value, as a spreadsheet would read it.
    for (const SheetCell& cell : cells_) {
      table[cell.position.row - top][cell.position.column - left] = std::string(cell.text);
    }
    return markdown_table(table);
  }

  const Workbook& workbook_;
  std::string_view name_;
  std::deque<std::string> owned_;  // texts made here; a deque keeps them in place as it grows
  std::vector<SheetCell> cells_;
  std::size_t text_bytes_ = 0;
};

// The pictures of a sheet's drawing, as Markdown lines, in the drawing's order.
Status append_sheet_pictures(OfficePackage& package, const std::string& sheet_part, const pugi::xml_node& sheet,
                             PictureCollector& pictures, std::vector<std::string>& blocks) {
  pugi::xml_node drawing = child_by_local_name(sheet, "drawing");
  if (!drawing) return {};
  auto sheet_targets = package.relationships(sheet_part);
  if (!sheet_targets) return damaged(sheet_targets.error());
  auto drawing_part = sheet_targets->find(std::string(relationship_attribute(drawing, "id")));
  // A drawing that cannot be found is passed over without an error, so the sheet keeps its table.
  // One that is there but cannot be read fails.
  if (drawing_part == sheet_targets->end() || !package.has(drawing_part->second)) return {};
  auto doc = package.read_xml(drawing_part->second);
  if (!doc) return damaged(doc.error());
  // Picture ids belong to the drawing and not to the sheet, so they are looked up in the drawing
  // part's own relationships.
  auto targets = package.relationships(drawing_part->second);
  if (!targets) return damaged(targets.error());

  std::vector<std::string> media;
  for (pugi::xpath_node blip : (*doc)->select_nodes("//*[local-name()='blip']")) {
    auto target = targets->find(std::string(relationship_attribute(blip.node(), "embed")));
    if (target != targets->end()) media.push_back(target->second);
  }
  for (const std::string& part : media) {
    auto id = pictures.add(package, part);
    if (!id) return error(id.error());
    // A picture that gets no id is left out without an error.
    if (*id) blocks.push_back(picture_markdown(**id));
  }
  return {};
}

Status append_sheet(OfficePackage& package, const Workbook& workbook, const pugi::xml_node& entry,
                    const std::map<std::string, std::string>& targets, PictureCollector& pictures,
                    std::vector<std::string>& blocks) {
  std::string_view name = entry.attribute("name").value();
  std::string_view state = entry.attribute("state").value();
  std::string heading = "## " + text::escape_markdown(name);
  if (state == "hidden" || state == "veryHidden") heading += " (hidden)";
  // Written before the sheet is opened, so a chart sheet still shows up by its name.
  blocks.push_back(std::move(heading));

  auto part = targets.find(std::string(relationship_attribute(entry, "id")));
  // A sheet the workbook lists but the package lacks is an error, unlike a missing drawing,
  // because its cells would be lost.
  if (part == targets.end() || !package.has(part->second)) {
    return damaged(fmt::format("the sheet \"{}\" is missing", name));
  }
  auto doc = package.read_xml(part->second);
  if (!doc) return damaged(doc.error());
  pugi::xml_node sheet = (*doc)->document_element();
  if (local_name(sheet) != "worksheet") return {};  // a chart sheet holds no cells

  // Declared after `doc`, whose XML its cells point into; the table is a string of its own and no
  // longer needs either.
  SheetReader reader(workbook, name);
  auto table = reader.table(child_by_local_name(sheet, "sheetData"));
  if (!table) return error(table.error());
  blocks.push_back(std::move(*table));
  return append_sheet_pictures(package, part->second, sheet, pictures, blocks);
}

}  // namespace

// Opens the package, checks that its main part is a workbook, loads the shared data and then
// appends the sheets in workbook order, hidden ones included.
Result<Converted> read_xlsx(std::string_view bytes) {
  auto package = open_office_upload(bytes, "an Excel workbook", "xlsx", "xls");
  if (!package) return error(package.error());
  Workbook workbook;
  auto main = package->main_part("/officeDocument");
  if (!main) return error("the file is not an Excel workbook: it has no workbook part");
  workbook.part = *main;
  auto doc = package->read_xml(workbook.part);
  if (!doc) return damaged(doc.error());
  pugi::xml_node root = (*doc)->document_element();
  if (local_name(root) != "workbook") return error("the file is not an Excel workbook");

  std::string_view date1904 = child_by_local_name(root, "workbookPr").attribute("date1904").value();
  // Tells which of the two date systems the serial numbers count from. Without the attribute it is
  // false, the 1900 system.
  workbook.date1904 = date1904 == "1" || date1904 == "true";
  if (Status read = read_shared_strings(*package, workbook); !read) return error(read.error());
  if (Status read = read_date_styles(*package, workbook); !read) return error(read.error());
  // Maps the relationship ids in the sheet list to part names, one map for all sheets.
  auto targets = package->relationships(workbook.part);
  if (!targets) return damaged(targets.error());

  // One collector for the whole workbook, so that picture ids are given out across all sheets.
  PictureCollector pictures;
  std::vector<std::string> blocks;
  for (pugi::xml_node entry : child_by_local_name(root, "sheets").children()) {
    if (!is_element(entry, "sheet")) continue;
    if (Status added = append_sheet(*package, workbook, entry, *targets, pictures, blocks); !added) {
      return error(added.error());
    }
  }
  return Converted{join_blocks(blocks), "", pictures.take()};
}

}  // namespace brisel::formats
