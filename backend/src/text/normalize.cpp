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

bool is_apostrophe(UChar32 c) {
  return c == 0x2019 || c == 0x2018 || c == 0x02BC || c == 0x02B9 || c == 0x2032 || c == 0xFF07;
}

}  // namespace

std::string match_key(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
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
    if (u_charType(c) == U_NON_SPACING_MARK || u_charType(c) == U_ENCLOSING_MARK) continue;
    if (is_space(c)) {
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

bool is_valid_utf8(std::string_view bytes) { return brisel::is_valid_utf8(bytes); }

}  // namespace brisel::text
