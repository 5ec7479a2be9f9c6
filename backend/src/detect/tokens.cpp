#include "detect/tokens.hpp"

#include "detect/text_fold.hpp"

namespace brisel::detect {
namespace {

// Elided articles and conjunctions written before an apostrophe: "l'", "d'", "qu'", "jusqu'".
bool is_elision_prefix(std::string_view word) {
  if (word.size() == 1) {
    switch (word[0] | 0x20) {
      case 'l': case 'd': case 'j': case 'n': case 's': case 'c': case 'm': case 't':
        return true;
      default:
        return false;
    }
  }
  return word == "qu" || word == "Qu" || word == "jusqu" || word == "Jusqu" || word == "lorsqu" ||
         word == "Lorsqu" || word == "puisqu" || word == "Puisqu" || word == "quoiqu";
}

// Letter case counts of one word, gathered while it is read.
struct CaseCount {
  int upper = 0;
  int lower = 0;
  int letters = 0;
  bool digit = false;
  bool first_upper = false;
  bool second_lower = false;  // some piece's second letter is small: "Dupont", "O'Connor" — not "ASan"
  int piece_letters = 0;       // letters since the last hyphen or apostrophe

  void piece_break() { piece_letters = 0; }

  void add(char32_t c) {
    if (c < 0x80) {
      const bool up = c >= 'A' && c <= 'Z';
      const bool low = c >= 'a' && c <= 'z';
      if (!up && !low) {
        digit = true;
        return;
      }
      if (letters == 0) first_upper = up;
      if (piece_letters == 1 && low) second_lower = true;
      upper += up;
      lower += low;
      ++letters;
      ++piece_letters;
      return;
    }
    if (is_digit(c)) {
      digit = true;
      return;
    }
    const bool up = is_upper(c);
    const bool low = is_lower(c);
    if (letters == 0) first_upper = up;
    if (piece_letters == 1 && low) second_lower = true;
    upper += up;
    lower += low;
    ++letters;
    ++piece_letters;
  }

  Shape shape() const {
    if (digit || letters == 0) return Shape::Other;
    if (lower == 0) return upper >= 2 ? Shape::Upper : Shape::Other;
    if (!first_upper) return upper == 0 ? Shape::Lower : Shape::Other;
    return second_lower || letters == 1 ? Shape::Capitalised : Shape::Other;
  }
};

bool ascii_alnum(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}

// The code point at text[i] is a letter or digit; next is set past it.
bool word_char_at(std::string_view text, std::size_t i, std::size_t& next, char32_t& c) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    next = i + 1;
    c = b;
    return ascii_alnum(b);
  }
  next = i;
  c = decode_utf8(text, next);
  return is_letter(c) || is_digit(c);
}

bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == 0xA0 || c == 0x202F || c == '\r'; }

}  // namespace

void tokenize(std::string_view text, std::vector<Token>& out) {
  out.clear();
  out.reserve(text.size() / 6 + 16);  // about one word in six bytes of prose
  std::size_t i = 0;
  bool boundary = true;     // a sentence, line or cell starts before the next word
  bool field = false;       // that boundary is a colon or a table bar
  Gap gap = Gap::Other;
  bool gap_started = false;  // a token came before (gap is meaningful)
  std::uint32_t previous_end = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    std::size_t after_first = i;
    char32_t c = 0;
    if (word_char_at(text, i, after_first, c)) {
      // A word: letters and digits, with inner hyphens and apostrophes followed by a letter.
      CaseCount count;
      count.add(c);
      std::size_t end = after_first;
      std::size_t elision_end = 0;
      while (end < text.size()) {
        std::size_t next = end;
        char32_t d = 0;
        if (word_char_at(text, end, next, d)) {
          count.add(d);
          end = next;
          continue;
        }
        if (d == '-' || d == 0x2010 || d == 0x2011 || is_apostrophe(d)) {
          std::size_t after = next;
          char32_t e = 0;
          if (after < text.size() && word_char_at(text, next, after, e) && !is_digit(e)) {
            if (is_apostrophe(d) && elision_end == 0 && is_elision_prefix(text.substr(at, end - at))) {
              elision_end = next;
              break;
            }
            count.piece_break();
            count.add(e);
            end = after;
            continue;
          }
        }
        break;
      }
      if (elision_end != 0) end = elision_end;
      Token token;
      token.start = static_cast<std::uint32_t>(at);
      token.end = static_cast<std::uint32_t>(end);
      token.elision = elision_end != 0;
      token.shape = token.elision ? Shape::Other : count.shape();
      token.sentence_start = boundary;
      token.field_start = boundary && field;
      token.gap = gap_started ? gap : Gap::Other;
      // An elided article opens the sentence together with the word after it ("L'avocat").
      if (!token.elision) {
        boundary = false;
        field = false;
      }
      out.push_back(token);
      previous_end = token.end;
      gap = token.elision ? Gap::Join : Gap::Space;
      gap_started = true;
      i = end;
      continue;
    }
    i = after_first;
    // Between words.
    if (is_space(c)) {
      continue;
    }
    if (c == '\n') {
      boundary = true;
      field = false;
      gap = Gap::Other;
      continue;
    }
    if (c == ',' && gap == Gap::Space) {
      gap = Gap::Comma;
      continue;
    }
    if (c == '.') {
      const bool right_after = at == previous_end && gap_started;
      gap = (right_after && gap == Gap::Space) ? Gap::Dot : Gap::Other;
      // An initial or an abbreviation ("J.", "M.", "Dr.") does not end a sentence.
      const Token* last = out.empty() ? nullptr : &out.back();
      const std::string_view word =
          last == nullptr ? std::string_view() : text.substr(last->start, last->end - last->start);
      const bool abbreviation = right_after && last != nullptr && last->shape != Shape::Lower &&
                                (word.size() <= 2 || word == "Mme" || word == "Mlle" || word == "Mrs");
      if (!abbreviation) {
        boundary = true;
        field = false;
      }
      continue;
    }
    if (c == ':' || c == '|') {
      boundary = true;
      field = true;
    } else if (c == '!' || c == '?' || c == ';' || c == 0x2026) {
      boundary = true;
      field = false;
    }
    gap = Gap::Other;
  }
}

}  // namespace brisel::detect
