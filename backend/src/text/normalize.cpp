/*
 * Builds comparison keys for texts, and checks or mends UTF-8 bytes. The key comes from ICU
 * normalization followed by one pass that drops marks and unifies spaces and apostrophes. The
 * repair works on bare bytes: it steps through the text by the lengths that utf8_sequence_at
 * reports.
 */
#include "text/normalize.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "shell/text.hpp"

namespace brisel::text {

namespace {

bool is_space(UChar32 c) {
  // u_isUWhiteSpace covers the no-break spaces (U+00A0, U+202F, U+2007) that u_isspace leaves out.
  return u_isUWhiteSpace(c) || c == 0x200B || c == 0xFEFF;
}

// All of these become the ASCII apostrophe in a key, so that "l’eau" and "l'eau" match.
bool is_apostrophe(UChar32 c) {
  return c == 0x2019 || c == 0x2018 || c == 0x02BC || c == 0x02B9 || c == 0x2032 || c == 0xFF07;
}

}  // namespace

std::string match_key(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  // Without ICU data the text serves as its own key, so identical texts still match.
  if (U_FAILURE(status)) return std::string(utf8);

  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // Folding can make new decomposable characters, so decompose again after it.
  icu::UnicodeString decomposed = nfkd->normalize(text, status);
  decomposed.foldCase();
  decomposed = nfkd->normalize(decomposed, status);
  if (U_FAILURE(status)) return std::string(utf8);

  icu::UnicodeString key;
  bool pending_space = false;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    // After decomposition "é" is "e" plus a combining accent, so dropping the mark leaves the bare
    // letter.
    if (u_charType(c) == U_NON_SPACING_MARK || u_charType(c) == U_ENCLOSING_MARK) continue;
    if (is_space(c)) {
      // A space is written only once another character follows and the key has begun, which trims
      // both ends: "  A  b " gives "a b".
      pending_space = !key.isEmpty();
      continue;
    }
    if (pending_space) key.append(static_cast<UChar>(' '));
    pending_space = false;
    key.append(is_apostrophe(c) ? static_cast<UChar32>('\'') : c);
  }
  std::string out;
  key.toUTF8String(out);
  return out;
}

// The qualified name is needed: a plain call would find this function and recurse.
bool is_valid_utf8(std::string_view bytes) { return brisel::is_valid_utf8(bytes); }

// `at` must be less than text.size(), as the lead byte is read before any length check.
std::size_t utf8_sequence_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
  unsigned char second = byte(at + 1);
  if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
  if (lead == 0xED && second > 0x9F) return 0;  // surrogate
  if (lead == 0xF0 && second < 0x90) return 0;  // overlong
  if (lead == 0xF4 && second > 0x8F) return 0;  // past U+10FFFF
  return length;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = utf8_sequence_at(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Moving on by a single byte gives each bad byte its own U+FFFD: a cut-off E2 82 becomes two
      // of them.
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace brisel::text
