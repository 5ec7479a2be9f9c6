// The inline content of a Word paragraph in reading order. This is the one walk over a paragraph's
// runs: the reader turns it into text, and a writer that puts pseudonyms back into the runs follows
// the same pieces, so that what it replaces is exactly what the reader showed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace brisel::formats::docx {

enum class PieceKind {
  Text,       // shown text: a w:t, or " " for a tab, "-" for a non-breaking hyphen
  LineBreak,  // w:br, w:cr
  Picture,    // a:blip or v:imagedata; `relationship` names the picture part
  TextBox,    // w:txbxContent: paragraphs of their own, read where they stand
};

struct RunPiece {
  PieceKind kind;
  std::string text;          // Text only
  std::string relationship;  // Picture only: r:embed / r:id
  pugi::xml_node node;       // the element the piece comes from
};

// Complex fields (w:fldChar begin … separate … end) may span runs and paragraphs: what lies between
// begin and separate is the field's instruction, not shown; the result after separate is.
class FieldState {
 public:
  void on_field_char(std::string_view type);
  bool in_instruction() const;

 private:
  std::vector<bool> instruction_;  // one entry per open field, innermost last
};

// Appends the pieces of `paragraph` (a w:p) to `out`. Tracked changes read as accepted: insertions
// and moved-to text kept, deletions and moved-from text dropped. Hyperlinks give their text, content
// controls their content, fields their shown result.
void append_paragraph_pieces(pugi::xml_node paragraph, FieldState& fields, std::vector<RunPiece>& out);

// The branch of an mc:AlternateContent to read: the first mc:Choice, else the mc:Fallback (reading
// both would show a drawing's text twice).
pugi::xml_node chosen_alternative(pugi::xml_node alternate_content);

// The value of the first attribute whose name is `prefix:local` for any prefix ("w:val", "r:embed"),
// so that the reader does not depend on the prefixes a producer chose.
std::string_view prefixed_attribute(pugi::xml_node node, std::string_view local);

}  // namespace brisel::formats::docx
