/*
 * Turns a presentation into a flat list of Markdown blocks and joins them at the end. read_pptx
 * walks the slide list and calls append_slide for each entry, which writes the heading, lets a
 * SlideReader walk the shapes and then adds the notes. One block list and one PictureCollector
 * serve all slides, so the order of the output is the order of the calls. The first failure ends
 * the whole read, and no partial document is returned.
 */
#include "formats/pptx_reader.hpp"

#include <fmt/format.h>

#include "formats/markdown_table.hpp"
#include "formats/office_reading.hpp"
#include "formats/pptx_text.hpp"

namespace brisel::formats {

namespace {

// Where a shape's placeholder says it stands: "title", "body", … ; empty for a shape of its own.
struct Placeholder {
  bool present = false;
  // Points into the slide's XML, so it is valid only while that document lives. It is empty both
  // for a placeholder without a type and for no placeholder at all; `present` tells the two apart.
  std::string_view type;
};

Placeholder placeholder_of(const pugi::xml_node& shape) {
  pugi::xml_node properties = child_by_local_name(shape, "nvSpPr");
  pugi::xml_node placeholder = child_by_local_name(child_by_local_name(properties, "nvPr"), "ph");
  if (!placeholder) return {};
  return Placeholder{true, placeholder.attribute("type").value()};
}

// A placeholder without a type is a content placeholder, laid out like the body.
bool is_body(const Placeholder& placeholder) {
  return placeholder.present && (placeholder.type.empty() || placeholder.type == "body" || placeholder.type == "obj");
}

// Gives every <a:tc> a cell, even an empty or covered one, so that later cells of the row stay in
// their column.
std::string table_markdown(const pugi::xml_node& table) {
  std::vector<TableRow> rows;
  for (pugi::xml_node row : table.children()) {
    if (local_name(row) != "tr") continue;
    TableRow cells;
    for (pugi::xml_node cell : row.children()) {
      if (local_name(cell) != "tc") continue;
      // A merged cell's covered parts repeat nothing.
      bool covered = cell.attribute("hMerge").as_bool() || cell.attribute("vMerge").as_bool();
      // plain_text ignores bullets and levels, so the body flag passed here makes no difference.
      cells.push_back(covered ? "" : plain_text(slide_paragraphs(child_by_local_name(cell, "txBody"), false)));
    }
    rows.push_back(std::move(cells));
  }
  return markdown_table(rows);
}

// Markup Compatibility: a reader that knows none of the choices takes the fallback.
pugi::xml_node alternative_content(const pugi::xml_node& alternate) {
  if (pugi::xml_node fallback = child_by_local_name(alternate, "Fallback")) return fallback;
  return child_by_local_name(alternate, "Choice");
}

// One slide's shapes, in the order of its shape tree.
class SlideReader {
 public:
  // Holds references to the package, the collector and the block list, so a reader must not
  // outlive them; the relationship targets are moved in and belong to it.
  SlideReader(OfficePackage& package, PictureCollector& pictures, std::map<std::string, std::string> targets,
              std::vector<std::string>& blocks)
      : package_(package), pictures_(pictures), targets_(std::move(targets)), blocks_(blocks) {}

  // Calls itself for groups and alternative content, so their members land in the same block list
  // at the group's place. Other kinds of shape, and a graphic frame without a table, add nothing
  // and are no error.
  Status shapes(const pugi::xml_node& tree) {
    for (pugi::xml_node shape : tree.children()) {
      std::string_view kind = local_name(shape);
      if (kind == "sp") {
        text_shape(shape);
      } else if (kind == "grpSp") {
        if (Status read = shapes(shape); !read) return read;
      } else if (kind == "AlternateContent") {
        if (Status read = shapes(alternative_content(shape)); !read) return read;
      } else if (kind == "graphicFrame") {
        pugi::xml_node data = child_by_local_name(child_by_local_name(shape, "graphic"), "graphicData");
        if (pugi::xml_node table = child_by_local_name(data, "tbl")) blocks_.push_back(table_markdown(table));
      } else if (kind == "pic") {
        if (Status read = picture(shape); !read) return read;
      }
    }
    return {};
  }

 private:
  void text_shape(const pugi::xml_node& shape) {
    Placeholder placeholder = placeholder_of(shape);
    auto paragraphs = slide_paragraphs(child_by_local_name(shape, "txBody"), is_body(placeholder));
    // A title becomes one heading block however many paragraphs it has, while other text may give
    // several blocks or none.
    if (placeholder.type == "title" || placeholder.type == "ctrTitle") {
      blocks_.push_back(title_heading(paragraphs));
    } else {
      append_paragraph_blocks(paragraphs, blocks_);
    }
  }

  Status picture(const pugi::xml_node& shape) {
    pugi::xml_node blip = child_by_local_name(child_by_local_name(shape, "blipFill"), "blip");
    // The shape names its picture only by a relationship id, such as "rId2"; the slide's own
    // relationships turn that into a part name.
    auto target = targets_.find(std::string(relationship_attribute(blip, "embed")));
    if (target == targets_.end()) return {};  // a linked picture: its bytes are not in the file
    auto id = pictures_.add(package_, target->second);
    if (!id) return error(id.error());
    // Two things are told apart here: a failed result ends the read, a success without an id only
    // leaves the picture out.
    if (*id) blocks_.push_back(picture_markdown(**id));
    return {};
  }

  OfficePackage& package_;
  PictureCollector& pictures_;
  std::map<std::string, std::string> targets_;
  std::vector<std::string>& blocks_;
};

// Slides and notes pages nest their shapes in the same way, so both are read through this.
pugi::xml_node shape_tree(const pugi::xml_node& root) {
  return child_by_local_name(child_by_local_name(root, "cSld"), "spTree");
}

// The speaker notes: the text of the notes page's body placeholder and of text boxes added to the
// page, not the other placeholders (slide image, number, header, date).
Status append_notes(OfficePackage& package, const std::string& slide_part, std::vector<std::string>& blocks) {
  auto notes_parts = related_parts(package, slide_part, "/notesSlide");
  if (!notes_parts) return damaged(notes_parts.error());
  // Notes are optional: a slide without them, or one whose notes part is not in the package, is no
  // error. Only the first related part is looked at.
  if (notes_parts->empty() || !package.has(notes_parts->front())) return {};
  auto doc = package.read_xml(notes_parts->front());
  if (!doc) return damaged(doc.error());
  std::vector<std::string> notes;
  for (pugi::xml_node shape : shape_tree((*doc)->document_element()).children()) {
    if (local_name(shape) != "sp") continue;
    Placeholder placeholder = placeholder_of(shape);
    if (placeholder.present && placeholder.type != "body") continue;
    // Past the check above a placeholder that is present can only be the body, so `present` serves
    // as the body flag; a text box passes false.
    append_paragraph_blocks(slide_paragraphs(child_by_local_name(shape, "txBody"), placeholder.present), notes);
  }
  // The notes are gathered in a list of their own so that the heading is written only when text
  // follows it.
  if (notes.empty()) return {};
  blocks.push_back("### Notes");
  blocks.insert(blocks.end(), notes.begin(), notes.end());
  return {};
}

Status append_slide(OfficePackage& package, std::size_t number, const std::string& part, PictureCollector& pictures,
                    std::vector<std::string>& blocks) {
  // Unlike missing notes, a missing slide fails the read, as its content would otherwise be lost
  // unnoticed.
  if (!package.has(part)) return damaged(fmt::format("slide {} is missing", number));
  auto doc = package.read_xml(part);
  if (!doc) return damaged(doc.error());
  pugi::xml_node slide = (*doc)->document_element();
  if (local_name(slide) != "sld") return damaged(fmt::format("slide {} is not a slide", number));
  std::string heading = fmt::format("## Slide {}", number);
  // A slide without the attribute gives an empty string here and counts as shown.
  std::string_view shown = slide.attribute("show").value();
  if (shown == "0" || shown == "false") heading += " (hidden)";
  blocks.push_back(std::move(heading));

  auto targets = package.relationships(part);
  if (!targets) return damaged(targets.error());
  SlideReader reader(package, pictures, std::move(*targets), blocks);
  if (Status read = reader.shapes(shape_tree(slide)); !read) return read;
  // Runs after the shapes, so the notes close the slide's section.
  return append_notes(package, part, blocks);
}

}  // namespace

Result<Converted> read_pptx(std::string_view bytes) {
  auto package = open_office_upload(bytes, "a PowerPoint presentation", "pptx", "ppt");
  if (!package) return error(package.error());
  auto main = package->main_part("/officeDocument");
  if (!main) return error("the file is not a PowerPoint presentation: it has no presentation part");
  auto doc = package->read_xml(*main);
  if (!doc) return damaged(doc.error());
  pugi::xml_node presentation = (*doc)->document_element();
  if (local_name(presentation) != "presentation") return error("the file is not a PowerPoint presentation");
  auto targets = package->relationships(*main);
  if (!targets) return damaged(targets.error());

  PictureCollector pictures;
  std::vector<std::string> blocks;
  std::size_t number = 0;
  for (pugi::xml_node entry : child_by_local_name(presentation, "sldIdLst").children()) {
    if (local_name(entry) != "sldId") continue;
    // Counted before the lookup and only for sldId entries, so headings and errors carry the
    // position in the slide list, from 1, whatever the slide's part is called.
    ++number;
    auto part = targets->find(std::string(relationship_attribute(entry, "id")));
    if (part == targets->end()) return damaged(fmt::format("slide {} is missing", number));
    if (Status added = append_slide(*package, number, part->second, pictures, blocks); !added) {
      return error(added.error());
    }
  }
  // The second field, where the text formats put their encoding, stays empty for a presentation.
  return Converted{join_blocks(blocks), "", pictures.take()};
}

}  // namespace brisel::formats
