/*
 * Decodes UTF-8 one code point at a time, classifies characters and folds text to a plain
 * lower-case form for comparison. ASCII is handled inline, while other characters go through ICU
 * or, for accented Latin letters, a table built once. Malformed bytes are never fatal: they decode
 * to U+FFFD one byte at a time, so a loop over the text always advances.
 */
#include "detect/text_fold.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>

namespace brisel::detect {
namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

constexpr char32_t kLatinFirst = 0xC0;
constexpr char32_t kLatinLast = 0x24F;

// Folded forms of U+00C0..U+024F, computed once: the lower-case base letter(s) without accents.
struct LatinFoldTable {
  // Indexed by code point minus kLatinFirst. Entries are strings because a fold may take several
  // letters or bytes.
  std::array<std::string, kLatinLast - kLatinFirst + 1> folds;
  LatinFoldTable() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    for (char32_t c = kLatinFirst; c <= kLatinLast; ++c) {
      std::string& fold = folds[c - kLatinFirst];
      const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
      icu::UnicodeString decomposition;
      // The canonical decomposition puts the base letter first: U+00C9 lowers to U+00E9, which
      // decomposes to 'e' plus U+0301, and only 'e' is stored. If ICU gave no normalizer, the
      // status test stops the pointer from being used.
      if (U_SUCCESS(status) && nfd->getDecomposition(static_cast<UChar32>(lower), decomposition) &&
          decomposition.length() > 0 && decomposition.charAt(0) < 0x80) {
        fold.push_back(static_cast<char>(decomposition.charAt(0)));
        continue;
      }
      // These letters have no canonical decomposition to an ASCII base, so their folds are spelled
      // out. The switch sees the lowered letter, which covers capitals too; whatever remains is
      // stored merely lower-cased.
      switch (lower) {
        case 0xE6: fold = "ae"; break;
        case 0x153: fold = "oe"; break;
        case 0xDF: fold = "ss"; break;
        case 0xF8: fold = "o"; break;
        case 0xF0: fold = "d"; break;
        case 0xFE: fold = "th"; break;
        case 0x131: fold = "i"; break;
        case 0x142: fold = "l"; break;
        case 0x111: fold = "d"; break;
        default: append_utf8(fold, lower);
      }
    }
  }
};

const LatinFoldTable& latin_folds() {
  // Built on the first call; C++ guarantees that concurrent first callers wait for one
  // initialisation.
  static const LatinFoldTable table;
  return table;
}

}  // namespace

// Needs i < text.size(). On success i moves past the whole sequence: C3 A9 gives (3 << 6) | 0x29 =
// 0xE9 and advances by 2.
char32_t decode_utf8(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t length = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    c = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Skips only the lead byte, so the byte that broke the sequence is decoded afresh: E2 82 41
      // gives U+FFFD, U+FFFD, 'A'.
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i += length;
  return c;
}

// Needs i > 0. Steps back over at most three continuation bytes to a possible lead byte, then
// decodes forwards from there.
char32_t decode_utf8_before(std::string_view text, std::size_t i, std::size_t& start) {
  std::size_t s = i - 1;
  while (s > 0 && i - s < 4 && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80) --s;
  std::size_t j = s;
  const char32_t c = decode_utf8(text, j);
  // The character must end exactly at i. For 'a' followed by a stray 80, decoding from 'a' stops
  // one byte short, so the stray byte alone is reported as U+FFFD.
  if (j != i) {
    start = i - 1;
    return 0xFFFD;
  }
  start = s;
  return c;
}

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_isalpha(static_cast<UChar32>(c));
}

bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_isupper(static_cast<UChar32>(c));
}

bool is_lower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_islower(static_cast<UChar32>(c));
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool is_apostrophe(char32_t c) { return c == '\'' || c == 0x2019; }

// Byte offsets in the output need not match the input: U+00E9 shrinks from two bytes to one, while
// a stray byte grows into the three bytes of U+FFFD.
void append_folded(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b));
      ++i;
      continue;
    }
    const char32_t c = decode_utf8(text, i);
    if (c >= kLatinFirst && c <= kLatinLast) {
      out += latin_folds().folds[c - kLatinFirst];
    } else if (c == 0x2019 || c == 0x2018) {
      out.push_back('\'');
    } else if (c == 0xA0 || c == 0x202F) {
      out.push_back(' ');
    } else if (c == 0x2010 || c == 0x2011) {
      out.push_back('-');
    } else {
      append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
  }
}

std::string folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_folded(out, text);
  return out;
}

}  // namespace brisel::detect
