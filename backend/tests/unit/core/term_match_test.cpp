#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/term_match.hpp"
#include "text/normalize.hpp"

namespace brisel::store {
namespace {

std::vector<std::string> slices(std::string_view markdown, std::string_view term) {
  std::vector<std::string> out;
  for (const auto& range : TermFinder(markdown).find(text::match_key(term)))
    out.emplace_back(markdown.substr(range.start, range.end - range.start));
  return out;
}

using Slices = std::vector<std::string>;

TEST(TermFinderTest, FindsWholeWordsUnderTheMatchKeyRule) {
  struct Case {
    const char* markdown;
    const char* term;
    Slices expected;
  };
  const std::vector<Case> cases = {
      // Case, accents (composed or not), spacing and typographic apostrophes are folded.
      {"Mme DUPONT et Mme dupont, puis Dupont.", "Dupont", {"DUPONT", "dupont", "Dupont"}},
      {"Réunion à Orléans, orleans, ORLE\xCC\x81" "ANS.", "Orléans", {"Orléans", "orleans", "ORLE\xCC\x81" "ANS"}},
      {"Jean\xC2\xA0\xC2\xA0" "Dupont et Jean\n  Dupont", "jean dupont", {"Jean\xC2\xA0\xC2\xA0" "Dupont", "Jean\n  Dupont"}},
      {"l\xE2\x80\x99" "Étang et l'étang", "l'Etang", {"l\xE2\x80\x99" "Étang", "l'étang"}},
      {"Straße und STRASSE", "strasse", {"Straße", "STRASSE"}},
      // Whole words only: no match inside a longer word, a compound or a number.
      {"Martinez, Martin, Saint-Martin, Martin_2, Martin.", "Martin", {"Martin", "Martin"}},
      {"Jean-Pierre et Pierre", "Pierre", {"Pierre"}},
      {"12345 et 123", "123", {"123"}},
      {"Cafe\xCC\x81s et Cafe\xCC\x81", "café", {"Cafe\xCC\x81"}},
      // A term that ends in punctuation needs no boundary after it; an elision is no word.
      {"M. Dupont et M.Dupont", "M.", {"M.", "M."}},
      {"l'Église et d'Église", "Église", {"Église", "Église"}},
      // Read through Markdown escapes: the range covers the escapes, whole.
      {"Société \\*ACME\\* et Dupont\\_Jean.", "*ACME*", {"\\*ACME\\*"}},
      {"voir Dupont\\_Jean ici", "Dupont_Jean", {"Dupont\\_Jean"}},
      // Matches do not overlap; "ß" is one letter, so "s" is not found inside it.
      {"aa aa aa", "aa aa", {"aa aa"}},
      {"Straße s", "s", {"s"}},
      {"", "Dupont", {}},
      {"Dupont", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.markdown) + " / " + c.term);
    EXPECT_EQ(slices(c.markdown, c.term), c.expected);
  }
}

TEST(TermFinderTest, FoldsTheWholeTextAsTheMatchKeyDoes) {
  // The folded text is searched for keys made by match_key: the two must agree character for character.
  for (const char* text : {"Émile Zoé ŒUVRE ﬁn", "İstanbul ǅemal", "Jean\xE2\x80\xAF" "Dupont\xE2\x80\x8B" "x",
                           "d\xCA\xBC" "Artagnan ①", "Ａｌｉｃｅ ＤＵＰＯＮＴ", "ΣΊΣΥΦΟΣ ﬀ"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TermFinder(text).folded(), text::match_key(text));
  }
}

TEST(TermFinderTest, LetterOrDigit) {
  for (const char* yes : {"a", "é", "7", " -- x", "Ω"}) EXPECT_TRUE(has_letter_or_digit(yes)) << yes;
  for (const char* no : {"", "   ", "--", "…", "\xE2\x80\x99\xE2\x80\x99", "💡"}) EXPECT_FALSE(has_letter_or_digit(no)) << no;
}

}  // namespace
}  // namespace brisel::store
