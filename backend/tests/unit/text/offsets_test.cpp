/*
 * Checks Utf16Index, which converts between UTF-8 byte offsets and UTF-16 unit offsets, against
 * ICU. The first test looks up the pairs from boundaries in both directions, the second cuts a
 * text with js_slice at converted offsets and expects the searched words back, and the last covers
 * offsets that fall on no boundary.
 */
#include "text/offsets.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace brisel::text {
namespace {

// Every code-point boundary of a text with its UTF-16 offset, computed by ICU independently.
struct Boundary {
  std::size_t byte;
  std::size_t units;
};

// U8_NEXT moves i past one code point, and U16_LENGTH adds 1 unit, or 2 above U+FFFF. For "a😀b"
// the result is (0,0), (1,1), (5,3), (6,4). The starting pair gives even an empty text a last
// entry, which the caller reads with back().
std::vector<Boundary> boundaries(const std::string& text) {
  std::vector<Boundary> out{{0, 0}};
  int32_t i = 0, length = static_cast<int32_t>(text.size());
  std::size_t units = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
    units += U16_LENGTH(c);
    out.push_back({static_cast<std::size_t>(i), units});
  }
  return out;
}

// What JavaScript's text.slice(start, end) gives for a UTF-16 range, back in UTF-8.
std::string js_slice(const std::string& text, std::size_t start, std::size_t end) {
  // ICU strings index UTF-16 units as JavaScript does, so start and end apply unchanged.
  icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
  std::string out;
  units.tempSubStringBetween(static_cast<int32_t>(start), static_cast<int32_t>(end)).toUTF8String(out);
  return out;
}

TEST(Utf16Index, EveryBoundaryConvertsBothWays) {
  std::string big;
  // About 13,000 bytes mixing characters of one to four bytes, so boundaries far from the start
  // are tested too.
  for (int i = 0; i < 400; ++i) big += "Zoé 👩‍⚖️ Ærø\r\n日本 ";
  for (const std::string& text : {std::string(), std::string("abc"), std::string("Élodie 😀 Dupont\r\n"),
                                  std::string("😀😀😀"), big}) {
    Utf16Index index(text);
    std::vector<Boundary> expected = boundaries(text);
    ASSERT_EQ(index.utf16_length(), expected.back().units) << text;
    ASSERT_EQ(utf16_length(text), expected.back().units);
    for (const Boundary& b : expected) {
      ASSERT_EQ(index.to_utf16(b.byte), b.units) << "byte " << b.byte;
      ASSERT_EQ(index.to_utf8(b.units), b.byte) << "units " << b.units;
    }
  }
}

TEST(Utf16Index, SlicingTheConvertedRangeGivesTheOccurrence) {
  std::string text = "🎉 Réunion\r\nde Mme Hélène Dupont-Lefèvre 👩‍⚖️, née à Besançon\r\n";
  for (int i = 0; i < 50; ++i) text += "Ligne ✓ é\r\n";
  text += "fin: Zoë 😀";
  Utf16Index index(text);
  for (std::string occurrence : {"Hélène Dupont-Lefèvre", "👩‍⚖️", "Besançon", "\r\nde", "Zoë 😀", "🎉"}) {
    std::size_t start = text.find(occurrence);
    ASSERT_NE(start, std::string::npos);
    std::size_t end = start + occurrence.size();
    EXPECT_EQ(js_slice(text, index.to_utf16(start), index.to_utf16(end)), occurrence);
  }
}

TEST(Utf16Index, OffsetsInsideAPairOrPastTheEndAreClamped) {
  std::string text = "a😀b";  // UTF-16: a, high, low, b
  // In bytes, a is at 0, the emoji at 1 to 4, b at 5 and the end at 6; in units, a is at 0, the
  // pair at 1 and 2, b at 3 and the end at 4.
  Utf16Index index(text);
  EXPECT_EQ(index.to_utf8(2), 1u);  // inside the pair: its start
  EXPECT_EQ(index.to_utf8(3), 5u);
  EXPECT_EQ(index.to_utf8(99), text.size());
  EXPECT_EQ(index.to_utf16(99), 4u);
}

}  // namespace
}  // namespace brisel::text
