/*
 * Flattens the XML of a paragraph into a list of pieces by a depth-first walk. walk_inline passes
 * through wrappers down to the runs, walk_run turns the children of a run into pieces, and
 * walk_graphic searches drawings for pictures and text boxes. The caller owns the FieldState and
 * must pass the same one from paragraph to paragraph in document order, or a field left open in
 * one would not hide its instruction in the next. Pieces hold node handles, so the parsed document
 * must outlive them.
 */
#include "formats/docx_runs.hpp"

#include "formats/office_package.hpp"
#include "formats/office_reading.hpp"

namespace brisel::formats::docx {

namespace {

void add_text(std::vector<RunPiece>& out, std::string text, pugi::xml_node node) {
  out.push_back(RunPiece{PieceKind::Text, std::move(text), {}, node});
}

// Pictures and text boxes of a drawing (w:drawing, w:pict, w:object), in document order.
void walk_graphic(pugi::xml_node node, std::vector<RunPiece>& out) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = local_name(child);
    if (name == "AlternateContent") {
      walk_graphic(chosen_alternative(child), out);
    } else if (name == "txbxContent") {
      // Not descended into: this walk collects only pictures and boxes, so the text of the box
      // would be lost.
      out.push_back(RunPiece{PieceKind::TextBox, {}, {}, child});
    } else if (name == "blip" || name == "imagedata") {
      std::string_view id = prefixed_attribute(child, name == "blip" ? "embed" : "id");
      // A blip that only links to an outside file has no embed id and gives no piece.
      if (!id.empty()) out.push_back(RunPiece{PieceKind::Picture, {}, std::string(id), child});
    } else {
      walk_graphic(child, out);
    }
  }
}

void walk_run(pugi::xml_node run, FieldState& fields, std::vector<RunPiece>& out) {
  for (pugi::xml_node child : run.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = local_name(child);
    // Handled before the instruction test below, which would otherwise skip the very marks that
    // end the instruction.
    if (name == "fldChar") {
      fields.on_field_char(prefixed_attribute(child, "fldCharType"));
      continue;
    }
    if (name == "AlternateContent") {
      // Also walked inside an instruction, since a branch may hold field marks; the nested call
      // applies the same test to its content.
      walk_run(chosen_alternative(child), fields, out);
      continue;
    }
    if (fields.in_instruction()) continue;
    if (name == "t") {
      add_text(out, child.text().get(), child);
    } else if (name == "tab" || name == "ptab") {
      add_text(out, " ", child);
    } else if (name == "noBreakHyphen") {
      add_text(out, "-", child);
    } else if (name == "br" || name == "cr") {
      // The break's type is not looked at, so a page or column break is a line break too.
      out.push_back(RunPiece{PieceKind::LineBreak, {}, {}, child});
    } else if (name == "drawing" || name == "pict" || name == "object") {
      walk_graphic(child, out);
    }
    // w:softHyphen is dropped; w:delText and w:instrText are never shown.
  }
}

void walk_inline(pugi::xml_node parent, FieldState& fields, std::vector<RunPiece>& out) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = local_name(child);
    if (name == "r") {
      walk_run(child, fields, out);
    } else if (name == "del" || name == "moveFrom" || name == "pPr" || name == "rPr" || name == "sdtPr" ||
               name == "sdtEndPr") {
      // Leaves out the whole subtree, so runs inside a deletion never reach walk_run.
      continue;
    } else if (name == "AlternateContent") {
      walk_inline(chosen_alternative(child), fields, out);
    } else {
      // w:ins, w:moveTo, w:hyperlink, w:sdt(Content), w:fldSimple, w:smartTag, w:customXml, math…:
      // wrappers whose runs are shown. Unknown wrappers are read too: text left out would stay
      // unprotected.
      walk_inline(child, fields, out);
    }
  }
}

}  // namespace

// Fields nest. With a field inside another's instruction the stack goes [true], [true, true],
// [true, false] at the inner separate, then [true] at its end. A separate or end with no open
// field is ignored.
void FieldState::on_field_char(std::string_view type) {
  if (type == "begin") {
    instruction_.push_back(true);
  } else if (type == "separate") {
    if (!instruction_.empty()) instruction_.back() = false;
  } else if (type == "end") {
    if (!instruction_.empty()) instruction_.pop_back();
  }
}

bool FieldState::in_instruction() const {
  // One open instruction at any depth hides the content, so the result of an inner field stays
  // hidden while the outer instruction lasts.
  for (bool instruction : instruction_)
    if (instruction) return true;
  return false;
}

void append_paragraph_pieces(pugi::xml_node paragraph, FieldState& fields, std::vector<RunPiece>& out) {
  walk_inline(paragraph, fields, out);
}

// The first Choice wins whatever it requires, even after a Fallback. With neither, the null node
// returned has no children, so the walks add nothing.
pugi::xml_node chosen_alternative(pugi::xml_node alternate_content) {
  pugi::xml_node fallback;
  for (pugi::xml_node child : alternate_content.children()) {
    std::string_view name = local_name(child);
    if (name == "Choice") return child;
    if (name == "Fallback" && !fallback) fallback = child;
  }
  return fallback;
}

// Word's own attributes are matched as relationship attributes are: by local name, prefix required.
std::string_view prefixed_attribute(pugi::xml_node node, std::string_view local) {
  return relationship_attribute(node, local);
}

}  // namespace brisel::formats::docx
