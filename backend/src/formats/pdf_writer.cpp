/*
 * Turns Markdown into the bytes of a PDF. The text is parsed into a cmark tree, and a walker goes
 * through its blocks in document order, drawing them on a canvas that breaks the pages. A Place
 * handed down the recursion carries the indent, the depth, the list spacing and a marker still to
 * be drawn. Inline content is first gathered into a sequence of styled texts and picture
 * references, drawn one below the other. A failed step stops the walk and its error goes to the
 * caller, so finish() runs only after the whole tree is drawn.
 */
#include "formats/pdf_writer.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <variant>
#include <vector>

#include <cmark-gfm-core-extensions.h>

#include "formats/cmark_tree.hpp"
#include "formats/pdf_canvas.hpp"

namespace brisel::formats {

namespace {

// The same prefix that the PDF reader puts before a page picture's id; what follows it is looked
// up in the pictures map.
constexpr std::string_view kPictureScheme = "brisel-image://";
// In points. At the deepest level the indent is 24 * 18 = 432, which leaves about 50 of the
// roughly 482 points between the margins of an A4 page.
constexpr double kIndentStep = 18;
// Blocks nested deeper than this are drawn as plain text at this depth, so that a pathological
// nesting costs neither stack nor a line a letter wide.
constexpr int kDeepest = 24;
// Indexed by heading level minus one. Level 6 has the size of body text and stands out only by
// being bold.
constexpr double kHeadingSizes[] = {18, 15, 13, 12, 11, 10.5};
constexpr const char* kBullets[] = {"\u2022", "\u25E6", "\u25AA"};

struct PictureRef {
  std::string id;
};
using Segment = std::variant<StyledText, PictureRef>;

// cmark gives null for a node without a literal, read here as empty text. The view points into the
// node, so it is valid only while the tree lives.
std::string_view literal_of(cmark_node* node) {
  const char* literal = cmark_node_get_literal(node);
  return literal ? std::string_view(literal) : std::string_view();
}

// Node types of the GFM extensions get their values at run time and cannot be case labels, so they
// are recognised by name.
bool is_type(cmark_node* node, const char* name) {
  const char* type = cmark_node_get_type_string(node);
  return type && std::strcmp(type, name) == 0;
}

// The inlines of a paragraph, heading or cell as styled text, cut where a picture stands.
class InlineCollector {
 public:
  std::vector<Segment> collect(cmark_node* parent) {
    CmarkIter iter(cmark_iter_new(parent));
    cmark_event_type event;
    int inside_image = 0;
    while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
      cmark_node* node = cmark_iter_get_node(iter.get());
      // The iterator also reports the root itself, on entering and on leaving.
      if (node == parent) continue;
      const bool enter = event == CMARK_EVENT_ENTER;
      const cmark_node_type type = cmark_node_get_type(node);
      if (type == CMARK_NODE_IMAGE) {
        // A counter, not a flag, since alternative text may hold another image: only the outermost
        // one is drawn, and text counts again once that one is left.
        if (enter && inside_image++ == 0) picture(node);
        if (!enter) --inside_image;
        continue;
      }
      if (inside_image > 0) continue;  // alternative text of a picture: not shown on a page
      switch (type) {
        case CMARK_NODE_TEXT: append(literal_of(node)); break;
        case CMARK_NODE_CODE: styled(literal_of(node), StyledText::Style::Mono); break;
        case CMARK_NODE_SOFTBREAK: append(" "); break;
        case CMARK_NODE_LINEBREAK: append("\n"); break;
        // HTML that is not a line break is shown as its source text.
        case CMARK_NODE_HTML_INLINE: append(is_line_break_tag(cmark_node_get_literal(node)) ? "\n" : literal_of(node)); break;
        case CMARK_NODE_EMPH: span(enter, StyledText::Style::Italic); break;
        case CMARK_NODE_STRONG: span(enter, StyledText::Style::Bold); break;
        default:
          if (is_type(node, "strikethrough")) span(enter, StyledText::Style::Strike);
          else if (cmark_node_first_child(node) == nullptr) append(literal_of(node));
      }
    }
    flush();
    return std::move(segments_);
  }

 private:
  void append(std::string_view text) { current_.text.append(text); }

  void styled(std::string_view text, StyledText::Style style) {
    const std::size_t start = current_.text.size();
    append(text);
    current_.spans.push_back({start, current_.text.size(), style});
  }

  // Spans are byte offsets into the current text, kept on a stack while open. For "a *b* c" all in
  // bold, the italic span 2 to 3 is closed and stored before the bold span 0 to 5.
  void span(bool enter, StyledText::Style style) {
    if (enter) {
      open_.push_back({current_.text.size(), current_.text.size(), style});
    } else if (!open_.empty()) {
      StyledText::Span closed = open_.back();
      open_.pop_back();
      closed.end = current_.text.size();
      current_.spans.push_back(closed);
    }
  }

  void picture(cmark_node* node) {
    const char* url = cmark_node_get_url(node);
    std::string_view target = url ? url : "";
    // A picture with any other address leaves no trace, and the text before and after it stays one
    // segment.
    if (target.substr(0, kPictureScheme.size()) != kPictureScheme) return;
    flush();
    segments_.push_back(PictureRef{std::string(target.substr(kPictureScheme.size()))});
  }

  // Styles still open carry on into the text after the picture.
  void flush() {
    // Bold text "ab", a picture, then "cd" still in bold gives two texts, each with a bold span 0
    // to 2: offsets start again because the next segment has its own text.
    for (auto& open : open_) {
      current_.spans.push_back({open.start, current_.text.size(), open.style});
      open.start = 0;
    }
    // Blank text is dropped, so a space or line break beside a picture makes no empty block and a
    // page picture still counts as standing alone.
    if (current_.text.find_first_not_of(" \n") != std::string::npos) segments_.push_back(std::move(current_));
    current_ = StyledText{};
  }

  std::vector<Segment> segments_;
  StyledText current_;
  std::vector<StyledText::Span> open_;
};

std::vector<Segment> segments_of(cmark_node* node) { return InlineCollector().collect(node); }

// Keeps the text only: styles and pictures are left out, and a newline marks where a picture stood
// between two texts.
StyledText plain_text_of(cmark_node* node) {
  StyledText text;
  for (auto& segment : segments_of(node))
    if (auto* part = std::get_if<StyledText>(&segment)) {
      if (!text.text.empty()) text.text += "\n";
      text.text += part->text;
    }
  return text;
}

struct Place {
  double indent = 0;
  int depth = 0;
  bool tight = false;  // inside a tight list: paragraphs close together
  std::string marker;  // the enclosing list item's, for its first block
};

class Walker {
 public:
  Walker(PdfCanvas& canvas, const std::map<std::string, std::string>& pictures) : canvas_(canvas), pictures_(pictures) {}

  // `place` is a copy, so clearing the marker affects just the later blocks of this parent: an
  // item with two paragraphs shows its number once.
  Status blocks(cmark_node* parent, Place place) {
    for (cmark_node* node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
      if (auto done = block(node, place); !done) return done;
      place.marker.clear();
    }
    return {};
  }

 private:
  Status block(cmark_node* node, const Place& place) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH: return paragraph(node, place);
      case CMARK_NODE_HEADING: return heading(node, place);
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_HTML_BLOCK: return literal_block(node, place);
      case CMARK_NODE_THEMATIC_BREAK:
        canvas_.rule(place.indent);
        return {};
      case CMARK_NODE_BLOCK_QUOTE: return nested(node, place, place.indent + kIndentStep, "");
      case CMARK_NODE_LIST: return list(node, place);
      default:
        if (is_type(node, "table")) return table(node, place);
        // Other containers add neither indent nor depth; their children are drawn as if they stood
        // here.
        return blocks(node, place);
    }
  }

  Status paragraph(cmark_node* node, const Place& place) {
    TextBlockStyle style;
    style.indent = place.indent;
    style.space_after = place.tight ? 2 : 6;
    return segments(segments_of(node), style, place);
  }

  Status heading(cmark_node* node, const Place& place) {
    const int level = std::clamp(cmark_node_get_heading_level(node), 1, 6);
    TextBlockStyle style;
    style.font_size = kHeadingSizes[level - 1];
    style.bold = true;
    style.indent = place.indent;
    style.space_before = 10;
    style.space_after = 4;
    return segments(segments_of(node), style, place);
  }

  Status literal_block(cmark_node* node, const Place& place) {
    // The newlines that end the literal would otherwise be part of the drawn text.
    std::string_view literal = literal_of(node);
    while (!literal.empty() && literal.back() == '\n') literal.remove_suffix(1);
    TextBlockStyle style;
    style.mono = cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK;
    style.font_size = style.mono ? 9.5 : 10.5;
    style.indent = place.indent;
    style.space_after = 6;
    style.marker = place.marker;
    canvas_.text(StyledText{std::string(literal), {}}, style);
    return {};
  }

  Status segments(const std::vector<Segment>& parts, TextBlockStyle style, const Place& place) {
    style.marker = place.marker;
    if (parts.empty()) {
      // An item whose paragraph yields nothing to draw still shows its bullet or number.
      if (!style.marker.empty()) canvas_.text(StyledText{}, style);
      return {};
    }
    // A page drawn as a picture, standing alone, fills a page of its own.
    const auto* alone = parts.size() == 1 ? std::get_if<PictureRef>(&parts.front()) : nullptr;
    // Matches the ids the PDF reader gives, such as "page-3".
    const bool whole_page = alone && alone->id.rfind("page-", 0) == 0;
    for (const auto& part : parts) {
      if (const auto* text = std::get_if<StyledText>(&part)) {
        canvas_.text(*text, style);
      } else {
        if (!style.marker.empty()) canvas_.marker(style.marker, style.indent);
        if (auto drawn = picture(std::get<PictureRef>(part).id, style.indent, whole_page); !drawn) return drawn;
        canvas_.space(style.space_after);
      }
      // The first part, text or picture, has taken the marker; the rest go without.
      style.marker.clear();
    }
    return {};
  }

  Status picture(const std::string& id, double indent, bool whole_page) {
    auto found = pictures_.find(id);
    // An unknown id is skipped and the export goes on, while a picture the canvas rejects ends it
    // with an error naming the id.
    if (found == pictures_.end()) return {};
    auto drawn = canvas_.picture(found->second, indent, whole_page);
    if (!drawn) return error("picture " + id + ": " + drawn.error());
    return {};
  }

  Status list(cmark_node* node, const Place& place) {
    const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
    const char delimiter = cmark_node_get_list_delim(node) == CMARK_PAREN_DELIM ? ')' : '.';
    long number = cmark_node_get_list_start(node);
    // Block quotes count towards the depth too, so a bulleted list in a top-level quote starts
    // with the second bullet; the fourth level is back at the first.
    const int level = place.depth;
    Place inner = place;
    inner.tight = cmark_node_get_list_tight(node) != 0;
    for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item), ++number) {
      // A list starting at 3 with a parenthesis gives "3)", "4)" and so on.
      std::string marker = ordered ? std::to_string(number) + delimiter : kBullets[level % 3];
      if (auto done = nested(item, inner, place.indent + kIndentStep, marker); !done) return done;
    }
    // A tight list ends with a paragraph's space after it, unless it ends inside another list's item.
    if (inner.tight && !place.tight) canvas_.space(4);
    return {};
  }

  Status nested(cmark_node* node, const Place& place, double indent, std::string marker) {
    Place inner = place;
    inner.marker = std::move(marker);
    // The recursion ends here: the collector walks everything below with an iterator, and the text
    // keeps the parent's indent.
    if (place.depth >= kDeepest) {
      TextBlockStyle style;
      style.indent = place.indent;
      style.marker = inner.marker;
      canvas_.text(plain_text_of(node), style);
      return {};
    }
    inner.indent = indent;
    ++inner.depth;
    return blocks(node, inner);
  }

  Status table(cmark_node* node, const Place& place) {
    // Rows take no marker, so it is drawn on its own before the first one.
    if (!place.marker.empty()) canvas_.marker(place.marker, place.indent);
    for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
      std::vector<StyledText> cells;
      for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell))
        cells.push_back(plain_text_of(cell));
      canvas_.table_row(cells, cmark_gfm_extensions_get_table_row_is_header(row) != 0, place.indent);
    }
    canvas_.space(8);
    return {};
  }

  PdfCanvas& canvas_;
  const std::map<std::string, std::string>& pictures_;
};

}  // namespace

Result<std::string> write_pdf(std::string_view markdown, const std::map<std::string, std::string>& pictures,
                              std::string_view title) {
  auto tree = parse_gfm(markdown);
  if (!tree) return error(tree.error());
  auto canvas = PdfCanvas::open(title);
  if (!canvas) return error(canvas.error());
  Walker walker(**canvas, pictures);
  if (auto drawn = walker.blocks(tree->document.get(), Place{}); !drawn) return error(drawn.error());
  return (*canvas)->finish();
}

}  // namespace brisel::formats
