// Searching a text without regard to case or accents: what matches, on which line, and snippets whose
// UTF-16 offsets point at the match.
#include <gtest/gtest.h>

#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "store/search.hpp"

namespace brisel::store {
namespace {

std::u16string utf16(const std::string& utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length()));
}

// The highlighted part of a snippet, as the page slices it.
std::u16string highlighted(const Snippet& snippet) {
  return utf16(snippet.text).substr(snippet.match_offset, snippet.match_length);
}

TEST(TextSearch, IgnoresCaseAndAccentsInBothDirections) {
  struct Case {
    std::string query;
    std::string text;
    std::string matched;  // the text's part that the snippet highlights; "" for no match
  };
  const std::vector<Case> cases = {
      {"helene", "Madame Hélène Castaing", "Hélène"},
      {"HÉLÈNE", "madame helene castaing", "helene"},
      {"helene", "MADAME HÉLÈNE CASTAING", "HÉLÈNE"},
      {"helene", "Madame He\u0301le\u0300ne Castaing", "He\u0301le\u0300ne"},  // accents written as marks
      {"héléne", "Madame He\u0301le\u0300ne Castaing", "He\u0301le\u0300ne"},
      {"oeuvre", "Une Œuvre d'art", "Œuvre"},
      {"l'ete", "pendant l’été 2023", "l’été"},
      {"ß", "Straße", "ß"},
      {"dupont", "Dupond", ""},
      {"Besançon", "né à Besancon 😀", "Besancon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query + " in " + c.text);
    TextMatches found = TextSearch(c.query).find(c.text, 10);
    if (c.matched.empty()) {
      EXPECT_EQ(found.count, 0u);
      continue;
    }
    ASSERT_EQ(found.count, 1u);
    ASSERT_EQ(found.listed.size(), 1u);
    EXPECT_EQ(highlighted(found.listed[0].snippet), utf16(c.matched));
  }
}

TEST(TextSearch, CountsEveryMatchPerLineAndListsUpToTheLimit) {
  const std::string text = "Jean Dupont\r\n\r\nrien\nDUPONT et dupont 😀 et Dupont\n";
  TextMatches all = TextSearch("dupont").find(text, 100);
  ASSERT_EQ(all.count, 4u);
  std::vector<std::size_t> lines;
  for (const auto& match : all.listed) lines.push_back(match.line_number);
  EXPECT_EQ(lines, (std::vector<std::size_t>{1, 4, 4, 4}));
  EXPECT_EQ(all.listed[0].snippet.text, "Jean Dupont");  // the line end is not part of it
  // On the fourth line, past an emoji (two UTF-16 units): 23 units before the last match.
  EXPECT_EQ(all.listed[3].snippet.match_offset, 23u);
  EXPECT_EQ(highlighted(all.listed[3].snippet), u"Dupont");

  TextMatches capped = TextSearch("dupont").find(text, 2);
  EXPECT_EQ(capped.count, 4u);
  EXPECT_EQ(capped.listed.size(), 2u);

  EXPECT_EQ(TextSearch("aa").find("aaaaa", 10).count, 2u) << "matches do not overlap";
}

TEST(TextSearch, BlankQueriesFindNothing) {
  for (const char* query : {"", " ", " \t "}) {
    TextSearch search(query);
    EXPECT_TRUE(search.empty()) << '"' << query << '"';
    EXPECT_EQ(search.find("a b c", 10).count, 0u);
  }
  EXPECT_FALSE(TextSearch(" dupont").empty());
}

// A line of numbered words: "w000 w001 … w099", 500 characters, plus a tail.
std::string long_line(const std::string& tail = {}) {
  std::string line;
  for (int i = 0; i < 100; ++i) {
    char word[8];
    std::snprintf(word, sizeof word, "w%03d", i);
    line += (i ? " " : "") + std::string(word);
  }
  return line + tail;
}

TEST(Snippet, LongLinesAreCutAtWordsAroundTheMatch) {
  const std::string line = long_line(" ça 😀 fin");
  struct Case {
    std::string match;
    bool cut_before;
    bool cut_after;
  };
  const std::vector<Case> cases = {{"w000", false, true}, {"w050", true, true}, {"0 w05", true, true},
                                   {"fin", true, false}, {"😀", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.match);
    const std::size_t at = line.find(c.match);
    Snippet snippet = snippet_around(line, at, at + c.match.size());
    std::u16string text = utf16(snippet.text);
    EXPECT_LE(text.size(), kSnippetChars + 2) << snippet.text;  // the emoji counts two units
    EXPECT_GE(text.size(), kSnippetChars - 10) << "as much context as fits: " << snippet.text;
    EXPECT_EQ(highlighted(snippet), utf16(c.match));
    EXPECT_EQ(snippet.text.starts_with("…"), c.cut_before) << snippet.text;
    EXPECT_EQ(snippet.text.ends_with("…"), c.cut_after) << snippet.text;

    // Without its ellipses the snippet is a piece of the line that begins and ends on whole words,
    // except where the match itself was cut.
    std::string inner = snippet.text;
    if (c.cut_before) inner.erase(0, std::string("…").size());
    if (c.cut_after) inner.erase(inner.size() - std::string("…").size());
    const std::size_t from = line.find(inner);
    ASSERT_NE(from, std::string::npos) << inner;
    const std::size_t to = from + inner.size();
    EXPECT_TRUE(from == 0 || line[from - 1] == ' ' || from == at) << inner;
    EXPECT_TRUE(to == line.size() || line[to] == ' ' || to == at + c.match.size()) << inner;
  }
}

TEST(Snippet, ShortLinesStayWholeAndHugeMatchesStandAlone) {
  Snippet whole = snippet_around("   | Jean | Dupont |  \r", 12, 18);
  EXPECT_EQ(whole.text, "| Jean | Dupont |");
  EXPECT_EQ(highlighted(whole), u"Dupont");

  // Words longer than the room around the match are left out rather than cut.
  const std::string word(400, 'x');
  const std::string line = word + " Dupont " + word;
  Snippet cut = snippet_around(line, 401, 407);
  EXPECT_EQ(cut.text, "…Dupont…");
  EXPECT_EQ(highlighted(cut), u"Dupont");

  const std::string match(300, 'y');
  Snippet alone = snippet_around("avant " + match + " après", 6, 306);
  EXPECT_EQ(alone.text, "…" + match + "…");
  EXPECT_EQ(alone.match_offset, 1u);
}

}  // namespace
}  // namespace brisel::store
