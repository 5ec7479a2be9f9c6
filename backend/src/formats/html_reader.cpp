/*
 * Parses HTML with gumbo and writes its visible content as Markdown. The block walk collects
 * finished blocks and one open paragraph in a Blocks, while the inline walk fills an InlineText
 * with pieces. Escaping waits until render_inline, because it depends on what stands next to a
 * text and on whether the text goes into a paragraph, a heading or a table cell. Nested structures
 * such as list items and quotes get a Blocks of their own, whose joined result is then indented or
 * prefixed. A Blocks must be flushed before its blocks are read, or the last open paragraph is
 * lost.
 */
#include "formats/html_reader.hpp"

#include "text/normalize.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gumbo.h>

#include "formats/text_decode.hpp"
#include "text/markdown.hpp"

namespace brisel::formats {

namespace {

// Deeper elements are read as plain text, so that a hostile nesting cannot exhaust the stack.
constexpr int kMaxDepth = 200;

// Only ASCII white space counts. A no-break space is two other bytes in UTF-8, so it is kept as
// content and never collapsed.
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A dropped element takes its whole subtree with it. The block walk, the inline walk and
// collect_text each ask this before they go down.
bool is_dropped(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
      return true;
    default:
      return false;
  }
}

// Block tags end the running paragraph in visit_block and become line breaks in visit_inline. HTML
// and BODY must stay in the set, since otherwise visit_block would hand the whole document to the
// inline walk as one paragraph. Tags not named here are read as inline.
bool is_block(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY: case GUMBO_TAG_CAPTION: case GUMBO_TAG_CENTER: case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS: case GUMBO_TAG_DIR: case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE: case GUMBO_TAG_FOOTER: case GUMBO_TAG_FORM: case GUMBO_TAG_H1:
    case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER: case GUMBO_TAG_HGROUP: case GUMBO_TAG_HR: case GUMBO_TAG_HTML:
    case GUMBO_TAG_LEGEND: case GUMBO_TAG_LI: case GUMBO_TAG_MAIN: case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV: case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_TABLE: case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TH: case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR: case GUMBO_TAG_UL:
      return true;
    default:
      return false;
  }
}

// The 0 for other tags lets visit_block use the result as its test for a heading.
int heading_level(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_H1: return 1;
    case GUMBO_TAG_H2: return 2;
    case GUMBO_TAG_H3: return 3;
    case GUMBO_TAG_H4: return 4;
    case GUMBO_TAG_H5: return 5;
    case GUMBO_TAG_H6: return 6;
    default: return 0;
  }
}

// Nodes without children get a shared empty vector, so callers can loop over the result without
// checking the node type. It is static because a reference to it is returned.
const GumboVector& children_of(const GumboNode* node) {
  static const GumboVector none{nullptr, 0, 0};
  if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) return node->v.element.children;
  if (node->type == GUMBO_NODE_DOCUMENT) return node->v.document.children;
  return none;
}

const GumboNode* child(const GumboVector& children, unsigned int i) {
  return static_cast<const GumboNode*>(children.data[i]);
}

// These three node types keep their characters in v.text. Comment nodes do too, but they are left
// out here so that comments never reach the output.
bool is_text(const GumboNode* node) {
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA;
}

// The text of a subtree as written (pre blocks, deep subtrees), hidden elements left out. Iterative.
void collect_text(const GumboNode* root, std::string& out) {
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (is_text(node)) {
      out += node->v.text.text;
      continue;
    }
    if (node->type != GUMBO_NODE_ELEMENT || is_dropped(node->v.element.tag)) continue;
    if (node->v.element.tag == GUMBO_TAG_BR) out += '\n';
    const GumboVector& children = children_of(node);
    // Children are pushed last to first, so that the first child is popped next and the text comes
    // out in document order.
    for (unsigned int i = children.length; i > 0; --i) stack.push_back(child(children, i - 1));
  }
}

// ---- Inline content: text, the Markdown written around it, and line breaks. ----

enum class PieceKind { Text, Markup, Break };
// Text is still unescaped, Markup is finished Markdown that is copied as it stands, and a Break
// leaves its text empty.
struct Piece {
  PieceKind kind;
  std::string text;
};

// The mode decides how a break is written and which escapes a text needs.
enum class InlineMode { Paragraph, Cell, Heading };

// Each span works on its own copy, so a flag holds only below the element that set it. The flags
// stop a second marker inside the first: a strong within a b adds no further asterisks.
struct InlineContext {
  InlineMode mode = InlineMode::Paragraph;
  bool in_link = false;
  bool in_strong = false;
  bool in_emphasis = false;
};

// Collects inline pieces in document order. after_space_ means that the next white space would
// show nothing, and it carries over between calls: "a " followed by " b" gives "a b".
class InlineText {
 public:
  explicit InlineText(bool after_space = true) : after_space_(after_space) {}

  // Runs of HTML white space become one space; none at the start of a line.
  void add_text(std::string_view raw) {
    std::string collapsed;
    for (char c : raw) {
      if (is_html_space(c)) {
        if (!after_space_) collapsed += ' ';
        after_space_ = true;
      } else {
        collapsed += c;
        after_space_ = false;
      }
    }
    if (collapsed.empty()) return;
    // Neighbouring texts are merged, so two Text pieces never stand side by side and the escaper
    // sees the whole run at once.
    if (!pieces_.empty() && pieces_.back().kind == PieceKind::Text)
      pieces_.back().text += collapsed;
    else
      pieces_.push_back({PieceKind::Text, std::move(collapsed)});
  }
  void add_markup(std::string markdown) {
    pieces_.push_back({PieceKind::Markup, std::move(markdown)});
    // Markup counts as visible content, so a space that follows it is kept.
    after_space_ = false;
  }
  void add_break() {
    // A break at the very start or right after another break is left out, so several in a row
    // count as one. The flag below is set in either case, as white space after a break shows
    // nothing.
    if (!pieces_.empty() && pieces_.back().kind != PieceKind::Break) pieces_.push_back({PieceKind::Break, {}});
    after_space_ = true;
  }
  bool after_space() const { return after_space_; }
  void set_after_space(bool value) { after_space_ = value; }
  std::vector<Piece>& pieces() { return pieces_; }
  bool empty() const { return pieces_.empty(); }

 private:
  std::vector<Piece> pieces_;
  bool after_space_;
};

// Spaces at the ends of lines show nothing; breaks at the ends show nothing either.
void trim_pieces(std::vector<Piece>& pieces) {
  // Taking one character off each edge is enough, because add_text has already reduced every run
  // to one space.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].kind != PieceKind::Text) continue;
    bool line_start = i == 0 || pieces[i - 1].kind == PieceKind::Break;
    bool line_end = i + 1 == pieces.size() || pieces[i + 1].kind == PieceKind::Break;
    std::string& text = pieces[i].text;
    if (line_start && text.starts_with(' ')) text.erase(0, 1);
    if (line_end && text.ends_with(' ')) text.pop_back();
  }
  // Emptied texts are erased only after the loop, which looks at neighbours by index. The breaks
  // at both ends can be taken off only then, since an empty text could still hide one.
  std::erase_if(pieces, [](const Piece& piece) { return piece.kind == PieceKind::Text && piece.text.empty(); });
  while (!pieces.empty() && pieces.front().kind == PieceKind::Break) pieces.erase(pieces.begin());
  while (!pieces.empty() && pieces.back().kind == PieceKind::Break) pieces.pop_back();
}

// `open_edges`: the result goes between markers the caller writes (emphasis, link text).
std::string render_inline(std::vector<Piece> pieces, const InlineContext& context, bool open_edges) {
  trim_pieces(pieces);
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    switch (piece.kind) {
      case PieceKind::Markup:
        out += piece.text;
        break;
      case PieceKind::Break:
        // A table row and a heading must each stay on one line, so only a paragraph gets a real
        // line break, written as two spaces and a newline.
        if (context.mode == InlineMode::Cell)
          out += "<br>";
        else if (context.mode == InlineMode::Heading)
          out += ' ';
        else
          out += "  \n";
        break;
      case PieceKind::Text: {
        text::EscapeContext escape;
        escape.in_table = context.mode == InlineMode::Cell;
        // With open edges the caller's marker comes first, so the text does not begin a line.
        // Headings and cells never set at_line_start, since "#" or "|" stands before their
        // content.
        bool line_start = out.empty() ? !open_edges : out.back() == '\n';
        escape.at_line_start = context.mode == InlineMode::Paragraph && line_start;
        // Tells the escaper whether Markdown markers touch the text on either side: those of
        // neighbouring Markup, or at the ends those the caller will write.
        escape.open_before = i == 0 ? open_edges : pieces[i - 1].kind == PieceKind::Markup;
        escape.open_after = i + 1 == pieces.size() ? open_edges : pieces[i + 1].kind == PieceKind::Markup;
        escape.in_link_text = context.in_link;
        out += text::escape_markdown_fragment(piece.text, escape);
        break;
      }
    }
  }
  return out;
}

// Leading and trailing spaces of a span go outside its markers, where Markdown expects them.
struct SpanText {
  bool space_before = false;
  bool space_after = false;
  std::vector<Piece> pieces;
};

// Empties `inner` and notes its edge spaces. "a<b> b </b>c" arrives here as " b " and ends up as
// "a **b** c". When the span is a single space, the first test takes it and the second finds
// nothing, so it is counted once.
SpanText take_span(InlineText& inner) {
  SpanText span;
  span.pieces = std::move(inner.pieces());
  if (!span.pieces.empty() && span.pieces.front().kind == PieceKind::Text && span.pieces.front().text.starts_with(' ')) {
    span.space_before = true;
    span.pieces.front().text.erase(0, 1);
  }
  if (!span.pieces.empty() && span.pieces.back().kind == PieceKind::Text && span.pieces.back().text.ends_with(' ')) {
    span.space_after = true;
    span.pieces.back().text.pop_back();
  }
  return span;
}

bool allowed_link(std::string_view href) {
  std::string lower;
  for (char c : href) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:");
}

// A link destination that no character of it can end early or break a table row.
std::string link_destination(std::string_view href) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : href) {
    auto byte = static_cast<unsigned char>(c);
    // Control characters, spaces and the listed punctuation are percent-encoded: "a b(1)" becomes
    // "a%20b%281%29". A "%" is copied unchanged so that existing escapes are not encoded twice,
    // and so are bytes above 0x7F, which leaves UTF-8 intact.
    if (byte <= 0x20 || byte == 0x7F || c == '(' || c == ')' || c == '<' || c == '>' || c == '\\' || c == '|' ||
        c == '`' || c == '"') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// The result is a view into the same characters, so it lives no longer than the input does.
std::string_view trim_html_space(std::string_view text) {
  while (!text.empty() && is_html_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_html_space(text.back())) text.remove_suffix(1);
  return text;
}

// Fences are made one backtick longer than this, so nothing in the content can close them.
std::size_t longest_backtick_run(std::string_view text) {
  std::size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Backslashes are literal in a code span, so the text is not escaped but fenced. White space
// collapses as in add_text, and content that is only white space gives an empty string, for which
// the caller writes no markers.
std::string code_span(std::string_view raw, const InlineContext& context) {
  std::string text;
  bool after_space = true;
  for (char c : raw) {
    if (is_html_space(c)) {
      if (!after_space) text += ' ';
      after_space = true;
    } else {
      text += c;
      after_space = false;
    }
  }
  if (text.ends_with(' ')) text.pop_back();
  if (text.empty()) return {};
  // GFM splits a row at every bare pipe, even inside code, and removes the backslash again when it
  // reads the cell.
  if (context.mode == InlineMode::Cell) {
    std::string escaped;
    for (char c : text) {
      if (c == '|') escaped += '\\';
      escaped += c;
    }
    text = std::move(escaped);
  }
  std::string fence(longest_backtick_run(text) + 1, '`');
  // A backtick at either end would run into the fence, so a space goes between. CommonMark strips
  // one space from each side again: "`x" is written as "`` `x ``".
  bool pad = text.front() == '`' || text.back() == '`' || (text.front() == ' ' && text.back() == ' ');
  return fence + (pad ? " " : "") + text + (pad ? " " : "") + fence;
}

void visit_inline(const GumboNode* node, InlineText& out, const InlineContext& context, int depth);

void visit_inline_children(const GumboNode* node, InlineText& out, const InlineContext& context, int depth) {
  const GumboVector& children = children_of(node);
  for (unsigned int i = 0; i < children.length; ++i) visit_inline(child(children, i), out, context, depth + 1);
}

void add_span(const GumboNode* node, InlineText& out, InlineContext inner_context, std::string_view open,
              std::string_view close, int depth) {
  // The inner text starts from the outer space state, so "a <b> b</b>" does not get a second space
  // before "b".
  InlineText inner(out.after_space());
  visit_inline_children(node, inner, inner_context, depth);
  bool ends_in_space = inner.after_space();
  SpanText span = take_span(inner);
  std::string markdown = render_inline(std::move(span.pieces), inner_context, true);
  if (span.space_before) out.add_text(" ");
  // A span without visible content writes no markers, as a bare "****" would show up as text or as
  // a rule.
  if (!markdown.empty()) out.add_markup(std::string(open) + markdown + std::string(close));
  if (span.space_after) out.add_text(" ");
  out.set_after_space(ends_in_space);
}

void visit_inline(const GumboNode* node, InlineText& out, const InlineContext& context, int depth) {
  if (is_text(node)) {
    out.add_text(node->v.text.text);
    return;
  }
  if (node->type != GUMBO_NODE_ELEMENT) return;
  GumboTag tag = node->v.element.tag;
  if (is_dropped(tag)) return;
  // Below the limit the markup is given up but the words stay. They pass through add_text, so
  // white space collapses and a line break from collect_text becomes a space.
  if (depth > kMaxDepth) {
    std::string text;
    collect_text(node, text);
    out.add_text(text);
    return;
  }
  switch (tag) {
    case GUMBO_TAG_BR:
      out.add_break();
      return;
    // Images leave nothing behind, not even their alternative text.
    case GUMBO_TAG_IMG:
      return;
    case GUMBO_TAG_B:
    case GUMBO_TAG_STRONG: {
      // Leaving the switch leads to the end of the function, where the children are read without a
      // marker of their own. The emphasis and link cases do the same.
      if (context.in_strong) break;
      InlineContext inner = context;
      inner.in_strong = true;
      add_span(node, out, inner, "**", "**", depth);
      return;
    }
    case GUMBO_TAG_I:
    case GUMBO_TAG_EM: {
      if (context.in_emphasis) break;
      InlineContext inner = context;
      inner.in_emphasis = true;
      add_span(node, out, inner, "*", "*", depth);
      return;
    }
    case GUMBO_TAG_A: {
      const GumboAttribute* href = gumbo_get_attribute(&node->v.element.attributes, "href");
      std::string_view target = href ? trim_html_space(href->value) : std::string_view{};
      if (context.in_link || !href || !allowed_link(target)) break;
      InlineContext inner = context;
      inner.in_link = true;
      add_span(node, out, inner, "[", "](" + link_destination(target) + ")", depth);
      return;
    }
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_TT: {
      std::string raw;
      collect_text(node, raw);
      // code_span trims its content, so edge spaces are noted from the raw text and written
      // outside the backticks.
      bool space_before = !raw.empty() && is_html_space(raw.front()) && !out.after_space();
      bool space_after = !raw.empty() && is_html_space(raw.back());
      std::string code = code_span(raw, context);
      if (space_before) out.add_text(" ");
      if (!code.empty()) out.add_markup(std::move(code));
      if (space_after) out.add_text(" ");
      return;
    }
    // This case must come before the block test, which would put each cell on a line of its own.
    // In a table read inline, cells are parted by spaces and rows by breaks, so a nested two by
    // two table reads "a b<br>c d" inside an outer cell.
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      out.add_text(" ");
      visit_inline_children(node, out, context, depth);
      out.add_text(" ");
      return;
    default:
      break;
  }
  if (is_block(tag)) {
    // A block inside inline content cannot start a new paragraph, so it is set off by breaks.
    // add_break merges the ones that meet between two neighbouring blocks.
    out.add_break();
    visit_inline_children(node, out, context, depth);
    out.add_break();
    return;
  }
  visit_inline_children(node, out, context, depth);
}

// ---- Blocks: paragraphs, headings, lists, quotes, code, tables. ----

struct Block {
  // One finished block without a newline at its end. The list and ordered flags let visit_block
  // see what kind of list came just before.
  std::string markdown;
  bool list = false;
  bool ordered = false;
  bool interrupts = false;  // may follow a paragraph line directly (bullets, or numbers from 1)
};

// `text` is the paragraph still being collected, and `blocks` holds what is finished, in document
// order.
struct Blocks {
  std::vector<Block> blocks;
  InlineText text;

  void flush() {
    std::string markdown = render_inline(std::move(text.pieces()), InlineContext{}, false);
    if (!markdown.empty()) blocks.push_back({std::move(markdown)});
    // The pieces were moved out, so a fresh InlineText is needed, which also makes the next
    // paragraph drop its leading spaces.
    text = InlineText();
  }
  void add(Block block) {
    // The open paragraph is closed first to keep document order, even when the new block turns out
    // empty and is not stored.
    flush();
    if (!block.markdown.empty()) blocks.push_back(std::move(block));
  }
};

std::string join_blocks(const std::vector<Block>& blocks, bool tight_lists) {
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // Within list items and quotes, a list may follow the previous block with no blank line, which
    // keeps the outer list tight. An ordered list that starts at another number than 1 cannot
    // interrupt a paragraph in CommonMark, so it still gets the blank line.
    if (i > 0) out += tight_lists && blocks[i].interrupts ? "\n" : "\n\n";
    out += blocks[i].markdown;
  }
  return out;
}

// Every line after the first gets `indent`; blank lines stay blank.
std::string indent_lines(std::string_view first_prefix, std::string_view indent, std::string_view text) {
  std::string out(first_prefix);
  // With prefix "- " and an indent of two spaces, "a", a blank line and "b" become "- a", a blank
  // line and "  b".
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] != '\n') out += indent;
  }
  return out;
}

void visit_block(const GumboNode* node, Blocks& out, int depth);

void visit_block_children(const GumboNode* node, Blocks& out, int depth) {
  const GumboVector& children = children_of(node);
  for (unsigned int i = 0; i < children.length; ++i) visit_block(child(children, i), out, depth + 1);
}

std::string heading(const GumboNode* node, int level, int depth) {
  InlineText text;
  InlineContext context;
  context.mode = InlineMode::Heading;
  visit_inline_children(node, text, context, depth);
  std::string markdown = render_inline(std::move(text.pieces()), context, false);
  if (markdown.empty()) return {};
  // A closing run of '#' after a space would be taken for the heading's closing sequence.
  std::size_t run = markdown.find_last_not_of('#');
  // "C #" becomes "C \#", while "C#" stays as it is because no space stands before the run. A
  // heading made only of "#" gets the backslash at its front.
  if (run != markdown.size() - 1 && (run == std::string::npos || markdown[run] == ' '))
    markdown.insert(run == std::string::npos ? 0 : run + 1, "\\");
  return std::string(static_cast<std::size_t>(level), '#') + " " + markdown;
}

// Builds one string for the whole list, with one item after the other on its own line. Items are
// collected through a Blocks each, so they can hold paragraphs, code and further lists.
Block list(const GumboNode* node, bool alternate_marker, int depth) {
  bool ordered = node->v.element.tag == GUMBO_TAG_OL;
  long number = 1;
  if (const GumboAttribute* start = gumbo_get_attribute(&node->v.element.attributes, "start")) {
    char* end = nullptr;
    long value = std::strtol(start->value, &end, 10);
    // The whole attribute must be a number of at most nine digits, the most CommonMark allows in a
    // marker. "3x", a negative or an overflowing value leaves the list starting at 1.
    if (end != start->value && *end == '\0' && value >= 0 && value <= 999999999) number = value;
  }
  long first_number = number;
  std::string bullet = alternate_marker ? "*" : "-";
  std::string delimiter = alternate_marker ? ")" : ".";

  std::vector<std::string> items;
  const GumboVector& children = children_of(node);
  for (unsigned int i = 0; i < children.length; ++i) {
    const GumboNode* item = child(children, i);
    Blocks content;
    if (item->type == GUMBO_NODE_ELEMENT && item->v.element.tag == GUMBO_TAG_LI)
      visit_block_children(item, content, depth + 1);
    else if (item->type == GUMBO_NODE_WHITESPACE || item->type == GUMBO_NODE_COMMENT)
      continue;
    else
      visit_block(item, content, depth + 1);
    content.flush();
    // An empty li keeps its marker and its number. Other children, such as a list placed directly
    // in a list, become items only when they have content.
    if (content.blocks.empty() && !(item->type == GUMBO_NODE_ELEMENT && item->v.element.tag == GUMBO_TAG_LI))
      continue;
    std::string marker = ordered ? std::to_string(number++) + delimiter : bullet;
    std::string body = join_blocks(content.blocks, true);
    if (body.empty()) {
      items.push_back(marker);
      continue;
    }
    // Later lines are indented to the width of the marker and its space, or they would fall out of
    // the item. "10." therefore needs four spaces and "-" needs two.
    items.push_back(indent_lines(marker + " ", std::string(marker.size() + 1, ' '), body));
  }
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += '\n';
    out += item;
  }
  return {std::move(out), true, ordered, !ordered || first_number == 1};
}

std::string blockquote(const GumboNode* node, int depth) {
  Blocks inner;
  visit_block_children(node, inner, depth);
  inner.flush();
  std::string body = join_blocks(inner.blocks, true);
  if (body.empty()) return {};
  std::string out = "> ";
  for (std::size_t i = 0; i < body.size(); ++i) {
    out += body[i];
    // A blank line gets a bare ">", since a line without one would end the quote and split it in
    // two.
    if (body[i] == '\n') out += i + 1 < body.size() && body[i + 1] != '\n' ? "> " : ">";
  }
  return out;
}

std::string preformatted(const GumboNode* node) {
  std::string text;
  collect_text(node, text);
  while (text.ends_with('\n')) text.pop_back();
  if (text.empty()) return {};
  // Three backticks are the least a fence may have. Content holding a run of three gets a fence of
  // four.
  std::string fence(std::max<std::size_t>(3, longest_backtick_run(text) + 1), '`');
  return fence + "\n" + text + "\n" + fence;
}

// Goes down only into row groups, so the rows of a table nested in a cell are not mixed into the
// outer one.
void collect_rows(const GumboNode* node, std::vector<const GumboNode*>& rows) {
  const GumboVector& children = children_of(node);
  for (unsigned int i = 0; i < children.length; ++i) {
    const GumboNode* row = child(children, i);
    if (row->type != GUMBO_NODE_ELEMENT) continue;
    GumboTag tag = row->v.element.tag;
    if (tag == GUMBO_TAG_TR) rows.push_back(row);
    else if (tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_TFOOT) collect_rows(row, rows);
  }
}

// Returns the table itself, but writes captions straight to `out` as ordinary text, where they
// come before the table.
std::string table(const GumboNode* node, Blocks& out, int depth) {
  const GumboVector& children = children_of(node);
  for (unsigned int i = 0; i < children.length; ++i) {
    const GumboNode* caption = child(children, i);
    if (caption->type == GUMBO_NODE_ELEMENT && caption->v.element.tag == GUMBO_TAG_CAPTION)
      visit_block(caption, out, depth + 1);
  }
  out.flush();

  std::vector<const GumboNode*> row_nodes;
  collect_rows(node, row_nodes);
  InlineContext context;
  context.mode = InlineMode::Cell;
  std::vector<std::vector<std::string>> rows;
  std::size_t columns = 0;
  for (const GumboNode* row_node : row_nodes) {
    std::vector<std::string> row;
    const GumboVector& cells = children_of(row_node);
    for (unsigned int i = 0; i < cells.length; ++i) {
      const GumboNode* cell = child(cells, i);
      if (cell->type != GUMBO_NODE_ELEMENT) continue;
      if (cell->v.element.tag != GUMBO_TAG_TD && cell->v.element.tag != GUMBO_TAG_TH) continue;
      InlineText text;
      visit_inline_children(cell, text, context, depth + 2);
      row.push_back(render_inline(std::move(text.pieces()), context, false));
    }
    // The widest row sets the column count, and append_row fills shorter rows with empty cells.
    columns = std::max(columns, row.size());
    rows.push_back(std::move(row));
  }
  // Also covers a table without rows, so rows.front() below has a row to read.
  if (columns == 0) return {};
  std::string markdown;
  auto append_row = [&](const std::vector<std::string>& row) {
    markdown += '|';
    for (std::size_t i = 0; i < columns; ++i) {
      markdown += ' ';
      if (i < row.size()) markdown += row[i];
      markdown += " |";
    }
    markdown += '\n';
  };
  // A GFM table needs a header, so the first row serves as one whether it holds th or td cells.
  append_row(rows.front());
  markdown += '|';
  for (std::size_t i = 0; i < columns; ++i) markdown += " --- |";
  for (std::size_t r = 1; r < rows.size(); ++r) {
    markdown += '\n';
    append_row(rows[r]);
    // append_row ends with the newline the header needs before its delimiter row. Body rows write
    // theirs in front instead, so the last one is removed to leave the block without a trailing
    // newline.
    markdown.pop_back();
  }
  return markdown;
}

void visit_block(const GumboNode* node, Blocks& out, int depth) {
  if (is_text(node)) {
    out.text.add_text(node->v.text.text);
    return;
  }
  if (node->type != GUMBO_NODE_ELEMENT) return;
  GumboTag tag = node->v.element.tag;
  if (is_dropped(tag)) return;
  // The depth is passed on unchanged, so visit_inline meets the same limit at once and reads the
  // subtree as plain text.
  if (depth > kMaxDepth || !is_block(tag)) {
    visit_inline(node, out.text, InlineContext{}, depth);
    return;
  }
  if (int level = heading_level(tag)) {
    out.add({heading(node, level, depth)});
    return;
  }
  switch (tag) {
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL: {
      // Text between two lists must be stored before the last block is looked at, or the lists
      // would seem to be adjacent.
      out.flush();
      bool ordered = tag == GUMBO_TAG_OL;
      // Two lists in a row of the same kind would merge: the second takes the other marker.
      bool alternate = false;
      if (!out.blocks.empty() && out.blocks.back().list && out.blocks.back().ordered == ordered) {
        const std::string& previous = out.blocks.back().markdown;
        // The marker of the previous list is read from its text: "-" is followed by "*", and "1."
        // by "1)". A third list in a row finds the other marker and goes back to the first.
        alternate = previous.starts_with("-") || (ordered && previous.find('.') < previous.find(')'));
      }
      out.add(list(node, alternate, depth));
      return;
    }
    case GUMBO_TAG_BLOCKQUOTE:
      out.add({blockquote(node, depth)});
      return;
    case GUMBO_TAG_PRE:
      out.add({preformatted(node)});
      return;
    case GUMBO_TAG_TABLE: {
      out.flush();
      out.add({table(node, out, depth)});
      return;
    }
    case GUMBO_TAG_HR:
      // The blank line that join_blocks puts in front keeps this from turning the paragraph above
      // into a heading.
      out.add({"---"});
      return;
    default:
      // Flushing on both sides keeps the text of a container from joining that of its neighbours.
      out.flush();
      visit_block_children(node, out, depth);
      out.flush();
      return;
  }
}

struct OutputDeleter {
  // The default options fit here because the parse uses a copy that differs only in max_errors, so
  // the allocator is the same.
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

}  // namespace

std::string html_to_markdown(std::string_view utf8_html) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  std::unique_ptr<GumboOutput, OutputDeleter> output(gumbo_parse_with_options(&options, utf8_html.data(), utf8_html.size()));
  if (!output) return {};
  Blocks blocks;
  visit_block(output->root, blocks, 0);
  blocks.flush();
  // Top-level blocks are parted by blank lines throughout, lists included.
  std::string markdown = join_blocks(blocks.blocks, false);
  if (!markdown.empty()) markdown += '\n';
  // gumbo turns an out-of-range character reference such as "&#96555…;" into bytes that are not UTF-8.
  return text::is_valid_utf8(markdown) ? markdown : text::repair_utf8(markdown);
}

// Fails only when decoding does. A document with nothing visible gives empty Markdown, not an
// error.
Result<Converted> read_html(std::string_view bytes) {
  auto decoded = decode_text(bytes);
  if (!decoded) return error(decoded.error());
  return Converted{html_to_markdown(decoded->utf8), std::move(decoded->encoding), {}};
}

}  // namespace brisel::formats
