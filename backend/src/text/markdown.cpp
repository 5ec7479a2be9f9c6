/*
 * Escaping makes two passes over the same bytes: the first walks the lines and finds indented code
 * and block markers, the second walks the characters and finds inline markers. Both passes only
 * set per-byte flags, and the output is built once at the end with a backslash before each flagged
 * byte. The two public escape functions differ only in the Options they hand to this shared
 * routine. Unescaping and the detection view drop a backslash under one and the same test, so
 * their texts are equal byte for byte.
 */
#include "text/markdown.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace brisel::text {

namespace {

// The defaults describe text that stands alone: it begins a line and has nothing but blank space
// around it. An open edge turns the neighbour there into Unknown, which leads to more escaping.
struct Options {
  bool in_table = false;
  bool at_line_start = true;
  bool open_before = false;
  bool open_after = false;
  bool in_link_text = false;
  bool whole_document = false;  // lines indented by 4 columns after a blank line are code blocks
};

bool is_line_end(char c) { return c == '\n' || c == '\r'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_letter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Unknown is the cautious answer: emphasis_run_is_active takes a run with Unknown on either side
// as active, so doubt costs a spare backslash and not a changed rendering.
enum class Neighbour { Space, Punctuation, Other, Unknown };

Neighbour classify(UChar32 c) {
  // U8_PREV and U8_NEXT give a negative value for ill-formed bytes, which count as ordinary
  // characters here.
  if (c < 0) return Neighbour::Other;
  if (c < 0x80) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return Neighbour::Space;
    return is_ascii_punctuation(static_cast<char>(c)) ? Neighbour::Punctuation : Neighbour::Other;
  }
  if (u_charType(c) == U_SPACE_SEPARATOR) return Neighbour::Space;
  if (u_ispunct(c)) return Neighbour::Punctuation;
  // Renderers disagree on symbols (CommonMark counts them as punctuation since 0.31): either way.
  int8_t type = u_charType(c);
  if (type == U_MATH_SYMBOL || type == U_CURRENCY_SYMBOL || type == U_MODIFIER_SYMBOL || type == U_OTHER_SYMBOL)
    return Neighbour::Unknown;
  return Neighbour::Other;
}

Neighbour before(std::string_view text, std::size_t at, const Options& options) {
  if (at == 0) return options.open_before ? Neighbour::Unknown : Neighbour::Space;
  // U8_PREV steps back before it reads, so starting from `at` yields the whole character that ends
  // just before it.
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
  return classify(c);
}

Neighbour after(std::string_view text, std::size_t at, const Options& options) {
  if (at >= text.size()) return options.open_after ? Neighbour::Unknown : Neighbour::Space;
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return classify(c);
}

// Whether a run of '*' or '_' could open or close emphasis (CommonMark's flanking rules).
bool emphasis_run_is_active(char marker, Neighbour prev, Neighbour next) {
  if (prev == Neighbour::Unknown || next == Neighbour::Unknown) return true;
  bool left = next != Neighbour::Space &&
              (next != Neighbour::Punctuation || prev == Neighbour::Space || prev == Neighbour::Punctuation);
  bool right = prev != Neighbour::Space &&
               (prev != Neighbour::Punctuation || next == Neighbour::Space || next == Neighbour::Punctuation);
  // An asterisk inside a word is active, but an underscore is not: in "snake_case" left and right
  // are both true and neither neighbour is punctuation, so can_open and can_close are both false.
  // In "2 * 3" both sides are spaces, left and right are false, and nothing is escaped.
  if (marker == '*') return left || right;
  bool can_open = left && (!right || prev == Neighbour::Punctuation);
  bool can_close = right && (!left || next == Neighbour::Punctuation);
  return can_open || can_close;
}

// "&amp;", "&#233;", "&#xE9;": text that a renderer would turn into another character.
bool starts_entity(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    std::size_t digits = 0;
    while (i < text.size() && (is_digit(text[i]) || (hex && is_hex_letter(text[i])))) {
      ++i;
      ++digits;
    }
    // At least one digit is required, so "&#;" and "&#x;" stay as they are.
    return digits > 0 && i < text.size() && text[i] == ';';
  }
  // The name is not looked up in any list, so "&foo;" counts as well. "AT&T" does not, because no
  // semicolon ends its letters.
  if (i >= text.size() || !is_alpha(text[i])) return false;
  while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]))) ++i;
  return i < text.size() && text[i] == ';';
}

// Marks the block marker a line would start with: heading, quote, list item, thematic break, setext
// underline, table delimiter row. `at` is the line's first non-blank character, `end` its line end.
void mark_line_start(std::string_view text, std::size_t at, std::size_t end, std::vector<bool>& mark) {
  if (at >= end) return;
  char c = text[at];
  auto followed_by_blank_or_end = [&](std::size_t i) { return i >= end || is_blank(text[i]); };
  if (c == '#') {
    std::size_t i = at;
    while (i < end && text[i] == '#') ++i;
    // Seven or more '#', or a '#' with text right behind it as in "#tag", make no heading.
    if (i - at <= 6 && followed_by_blank_or_end(i)) mark[at] = true;
    return;
  }
  if (c == '>') {
    mark[at] = true;
    return;
  }
  // This must come before the thematic break test: "- - -" is already settled here, while "---"
  // has no blank after its first dash and goes on to the later tests.
  if ((c == '-' || c == '+' || c == '*') && followed_by_blank_or_end(at + 1)) {
    mark[at] = true;
    return;
  }
  if (is_digit(c)) {
    std::size_t i = at;
    while (i < end && is_digit(text[i])) ++i;
    // The mark goes on the delimiter, since a backslash before a digit is no escape: "1. x"
    // becomes "1\. x". Ten digits or more make no list number.
    if (i - at <= 9 && i < end && (text[i] == '.' || text[i] == ')') && followed_by_blank_or_end(i + 1))
      mark[i] = true;
    return;
  }
  if (c == '-' || c == '*' || c == '_' || c == '=') {
    std::size_t count = 0;
    bool only_marker = true;
    for (std::size_t i = at; i < end && only_marker; ++i) {
      if (text[i] == c)
        ++count;
      else if (!is_blank(text[i]))
        only_marker = false;
    }
    // A single '-' or '=' can already underline a setext heading, while '*' and '_' need three for
    // a thematic break.
    if (only_marker && (c == '-' || c == '=' || count >= 3)) {
      mark[at] = true;
      return;
    }
  }
  // A row like "--|--" gets here because its pipe ended the marker-only scan above. At least one
  // dash is needed, so a lone "|" is not marked.
  if (c == '|' || c == ':' || c == '-') {
    bool has_dash = false, delimiter_row = true;
    for (std::size_t i = at; i < end && delimiter_row; ++i) {
      char d = text[i];
      if (d == '-') has_dash = true;
      else if (d != '|' && d != ':' && !is_blank(d)) delimiter_row = false;
    }
    if (delimiter_row && has_dash) mark[at] = true;
  }
}

std::string escape(std::string_view text, const Options& options) {
  std::vector<bool> mark(text.size(), false);
  std::vector<bool> code(text.size(), false);

  // Block structure, line by line.
  bool in_paragraph = false;
  for (std::size_t line = 0; line < text.size();) {
    std::size_t end = line;
    while (end < text.size() && !is_line_end(text[end])) ++end;
    std::size_t next = end;
    // "\r\n" is taken as one line end. Otherwise its '\n' would be read as an empty line of its
    // own, which would end the paragraph.
    if (next < text.size()) next += text.compare(end, 2, "\r\n") == 0 ? 2 : 1;

    std::size_t first = line;
    std::size_t columns = 0;
    while (first < end && is_blank(text[first])) {
      // A tab advances to the next multiple of 4: after two spaces it gives 2 + 4 - 2 = 4 columns,
      // enough for a code block.
      columns = text[first] == '\t' ? columns + 4 - columns % 4 : columns + 1;
      ++first;
    }
    bool blank = first == end;
    if (options.whole_document) {
      if (blank) {
        in_paragraph = false;
      } else if (columns >= 4 && !in_paragraph) {
        // in_paragraph stays false here, so the indented lines that follow are code as well.
        for (std::size_t i = line; i < end; ++i) code[i] = true;
      } else {
        in_paragraph = true;
        // A line indented by 4 or more that gets this far continues a paragraph, where its first
        // character cannot start a block.
        if (columns < 4) mark_line_start(text, first, end, mark);
      }
    } else if (!options.in_table && (line > 0 || options.at_line_start)) {
      // Later lines of a fragment are always checked, its first one only when the caller says that
      // it begins a line.
      mark_line_start(text, first, end, mark);
    }
    line = next;
  }

  // Found once, so that each '[' needs only a comparison. With closed edges, "a[0]" becomes
  // "a\[0]", while "a[0" is left alone because no ']' can complete a link. The npos test below is
  // needed because npos is greater than any index.
  std::size_t last_close_bracket = text.rfind(']');
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (code[i]) {
      // Code shows backslashes as written; one is doubled only where unescaping would eat it.
      if (c == '\\' && i + 1 < text.size() && is_ascii_punctuation(text[i + 1])) mark[i] = true;
      continue;
    }
    switch (c) {
      // These are marked without a look at their neighbours or at a possible partner, so "a ~ b"
      // gets a backslash too.
      case '\\':
      case '`':
      case '~':
        mark[i] = true;
        break;
      case '|':
        if (options.in_table) mark[i] = true;
        break;
      case ']':
        if (options.in_link_text) mark[i] = true;
        break;
      case '<':
        // At the very end of the text, only what the caller writes next could turn '<' into a tag.
        if (i + 1 >= text.size()) {
          mark[i] = options.open_after;
        } else {
          // Tags, and autolinks such as <a@b.fr> or <1x:y>, start with something other than a blank.
          char n = text[i + 1];
          if (!is_blank(n) && !is_line_end(n)) mark[i] = true;
        }
        break;
      case '&':
        if ((i + 1 >= text.size() && options.open_after) || starts_entity(text, i)) mark[i] = true;
        break;
      case '[':
        if (options.open_after || (last_close_bracket != std::string_view::npos && last_close_bracket > i))
          mark[i] = true;
        break;
      case '*':
      case '_': {
        // The run is judged as a whole by the characters around it, then marked byte by byte:
        // "**a**" becomes "\*\*a\*\*".
        std::size_t end = i;
        while (end < text.size() && text[end] == c && !code[end]) ++end;
        if (emphasis_run_is_active(c, before(text, i, options), after(text, end, options)))
          for (std::size_t k = i; k < end; ++k) mark[k] = true;
        // The loop's own ++i then moves to the first character after the run; `end` is at least i
        // + 1, so the scan always advances.
        i = end - 1;
        break;
      }
      default:
        break;
    }
  }

  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (mark[i]) out += '\\';
    out += text[i];
  }
  return out;
}

}  // namespace

// Letters, digits and the space fall between the four ranges. Bytes of multi-byte UTF-8 characters
// lie outside them whether char is signed or not.
bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

std::string escape_markdown(std::string_view plain, bool in_table) {
  Options options;
  options.in_table = in_table;
  // Only a whole document tracks paragraphs and indented code; for a table cell this leaves the
  // line pass without effect.
  options.whole_document = !in_table;
  return escape(plain, options);
}

std::string escape_markdown_fragment(std::string_view plain, const EscapeContext& context) {
  Options options;
  options.in_table = context.in_table;
  options.at_line_start = context.at_line_start;
  options.open_before = context.open_before;
  options.open_after = context.open_after;
  options.in_link_text = context.in_link_text;
  return escape(plain, options);
}

std::string unescape_markdown(std::string_view markdown) {
  std::string out;
  out.reserve(markdown.size());
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    // Skipping the backslash and copying the next character in one step keeps that character from
    // starting an escape itself: two backslashes and a '*' give one backslash and a '*'. A
    // backslash at the end is kept.
    if (markdown[i] == '\\' && i + 1 < markdown.size() && is_ascii_punctuation(markdown[i + 1])) ++i;
    out += markdown[i];
  }
  return out;
}

// For the Markdown "a\*b" the text is "a*b" and the offsets are 0, 1, 3, 4. The view range [1, 2)
// thus maps to [1, 3), which holds the backslash and the asterisk. The last entry lets a range
// that reaches the end be mapped in the same way.
DetectionView detection_view(std::string_view markdown) {
  DetectionView view;
  view.text.reserve(markdown.size());
  view.source_offset.reserve(markdown.size() + 1);
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    // An escaped character maps to its backslash, so that a range of the view covers whole escapes.
    view.source_offset.push_back(i);
    if (markdown[i] == '\\' && i + 1 < markdown.size() && is_ascii_punctuation(markdown[i + 1])) ++i;
    view.text += markdown[i];
  }
  view.source_offset.push_back(markdown.size());
  return view;
}

}  // namespace brisel::text
