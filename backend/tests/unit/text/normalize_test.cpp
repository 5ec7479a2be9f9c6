/*
 * Checks that match_key gives one key to spellings that differ in case, accents, spacing,
 * apostrophes or ligatures while keeping other differences apart, and that is_valid_utf8 refuses
 * malformed bytes.
 */
#include "text/normalize.hpp"

#include <gtest/gtest.h>

namespace brisel::text {
namespace {

TEST(MatchKey, SpellingsPeopleReadAsOneShareAKey) {
  struct Case {
    const char* a;
    const char* b;
  };
  const Case same[] = {
      {"Jean  DUPONT", "jean dupont"},
      {"Jéan Dupont", "jean dupont"},
      {"  Hélène\tLefèvre \n", "helene lefevre"},
      {"Jean\u00A0Dupont", "jean dupont"},          // no-break space
      {"Jean\u202FDupont", "jean dupont"},          // narrow no-break space
      {"L\u2019Oréal", "l'oreal"},                  // typographic apostrophe
      {"Straße", "STRASSE"},                        // full case folding
      {"ﬁliale", "filiale"},                        // compatibility ligature
      {"E\u0301lodie", "\u00C9lodie"},              // decomposed and composed accents
  };
  for (const Case& c : same) EXPECT_EQ(match_key(c.a), match_key(c.b)) << c.a << " / " << c.b;
  // Comparing two keys would pass even if both were wrong alike, so one exact key is pinned: lower
  // case, no accents, one inner space and none outside.
  EXPECT_EQ(match_key("  Jéan\u00A0 DUPONT "), "jean dupont");
}

TEST(MatchKey, DifferentNamesKeepDifferentKeys) {
  EXPECT_NE(match_key("Jean Dupont"), match_key("Jean Dupond"));
  EXPECT_NE(match_key("Jean-Dupont"), match_key("Jean Dupont"));
  EXPECT_EQ(match_key(""), "");
  EXPECT_EQ(match_key(" \u00A0 "), "");
}

TEST(IsValidUtf8, RejectsWhatADecoderWouldReplace) {
  EXPECT_TRUE(is_valid_utf8("Élodie 😀"));
  EXPECT_TRUE(is_valid_utf8(""));
  // In order: a lead byte with nothing after it, an overlong slash, the surrogate U+D800, a value
  // above U+10FFFF, and a Latin-1 é, which UTF-8 reads as an unfinished sequence.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "caf\xE9"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

}  // namespace
}  // namespace brisel::text
