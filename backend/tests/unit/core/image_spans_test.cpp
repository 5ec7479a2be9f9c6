/*
 * Checks how words read by OCR are matched to entity rows and turned into boxes to cover, and how
 * a version number is drawn from those boxes. A plain text becomes words laid out on a grid, so a
 * box's position alone tells which word it came from. Those words and a list of rows go to
 * image_spans, whose spans are either compared directly with the expected rows and words, or
 * passed on to picture_version and redaction_boxes. No picture is decoded.
 */
#include "store/image_spans.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace brisel::store {
namespace {

using pictures::Box;
using pictures::OcrWord;

// Words as OCR gives them: lines split at '\n', words at ' '; word k of line l stands at
// x = 100·k, y = 40·l, so that each word's box tells which word it is.
std::vector<OcrWord> words_of(const std::string& text) {
  // Indexes run on across lines: "Monsieur Jean Dupont\nLyon 2024" gives words 0 to 4, and "Lyon"
  // is word 3 at x = 0, y = 40. An empty text gives no words at all.
  std::vector<OcrWord> words;
  std::istringstream lines(text);
  std::string line;
  for (int l = 0; std::getline(lines, line); ++l) {
    std::istringstream parts(line);
    std::string word;
    for (int k = 0; parts >> word; ++k) words.push_back(OcrWord{word, Box{100 * k, 40 * l, 90, 30}, l, 90});
  }
  return words;
}

// The pseudonym is made from the id, so rows with different ids never share one: id 2 gives
// PERSONNE_2.
EntityRecord row(std::int64_t id, std::string text, bool in_clear = false) {
  return EntityRecord{id, "s", "PERSONNE", std::move(text), "PERSONNE_" + std::to_string(id), in_clear, false};
}

// One span wanted from image_spans. Spans are compared by position, so their order in a case is
// part of what is tested.
struct Expected {
  std::int64_t id;
  std::vector<std::size_t> word_indexes;  // into the words, in order
};

TEST(ImageSpans, RunsOfWordsThatReadAsAHiddenRowGiveOneBoxPerWord) {
  struct Case {
    const char* name;
    std::string words;
    std::vector<EntityRecord> rows;
    std::vector<Expected> expected;
  };
  // In "Dupont et Dupont\nDupont" the name is words 0, 2 and 3, so its single row must give three
  // spans of one box each rather than one span of three boxes.
  const Case cases[] = {
      {"a name of two words", "Monsieur Jean Dupont\nLyon 2024", {row(1, "Jean Dupont")}, {{1, {1, 2}}}},
      {"case and accents folded", "ÉLODIE MARTIN", {row(1, "Elodie Martin")}, {{1, {0, 1}}}},
      {"a row in clear gives nothing", "Jean Dupont", {row(1, "Jean Dupont", true)}, {}},
      {"never across two lines", "Jean\nDupont", {row(1, "Jean Dupont"), row(2, "Dupont")}, {{2, {1}}}},
      {"punctuation read into a word", "Signé: Dupont, Lyon", {row(1, "Dupont")}, {{1, {1}}}},
      {"not inside a longer word", "Jean-Pierre Pierrette Pierre", {row(1, "Pierre")}, {{1, {2}}}},
      {"each place of a row", "Dupont et Dupont\nDupont", {row(1, "Dupont")}, {{1, {0}}, {1, {2}}, {1, {3}}}},
      {"an address in one word", "mail: jean.dupont@exemple.fr", {row(1, "jean.dupont@exemple.fr")}, {{1, {1}}}},
      // Without its own escaping, the finder would read the backslash as Markdown and miss the row.
      {"a backslash as OCR read it", "code x\\*y fin", {row(1, "x\\*y")}, {{1, {1}}}},
      {"rows in their order, overlapping ones too", "Jean Dupont", {row(1, "Dupont"), row(2, "Jean Dupont")},
       {{1, {1}}, {2, {0, 1}}}},
      {"no words", "", {row(1, "Dupont")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto words = words_of(c.words);
    const auto spans = image_spans(words, c.rows);
    // A wrong count ends the test here, because the loop below indexes both lists with the same i.
    ASSERT_EQ(spans.size(), c.expected.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].entity->id, c.expected[i].id) << "span " << i;
      ASSERT_EQ(spans[i].rects.size(), c.expected[i].word_indexes.size()) << "span " << i;
      for (std::size_t k = 0; k < spans[i].rects.size(); ++k) {
        // The position is enough to identify the word, since every box of words_of has the same
        // width and height.
        const Box& want = words[c.expected[i].word_indexes[k]].box;
        EXPECT_EQ(spans[i].rects[k].x, want.x) << "span " << i << " rect " << k;
        EXPECT_EQ(spans[i].rects[k].y, want.y) << "span " << i << " rect " << k;
      }
    }
  }
}

TEST(ImageSpans, TheVersionFollowsTheBoxesOnly) {
  const auto words = words_of("Jean Dupont\nLyon");
  const std::vector<EntityRecord> hidden = {row(1, "Jean Dupont")};
  // Each variant is a copy of the hidden row with one thing changed, so a version that moves, or
  // stays, can be put down to that change.
  std::vector<EntityRecord> renamed = hidden;
  renamed[0].pseudonym = "CLIENT_9";
  std::vector<EntityRecord> in_clear = hidden;
  in_clear[0].is_deanonymized = true;
  const std::vector<EntityRecord> other_place = {row(1, "Lyon")};

  const auto version = picture_version(image_spans(words, hidden));
  EXPECT_EQ(picture_version(image_spans(words, renamed)), version);
  EXPECT_NE(picture_version(image_spans(words, in_clear)), version);
  EXPECT_NE(picture_version(image_spans(words, other_place)), version);
  // With its only row in clear the picture has no spans left, so its version must equal that of an
  // empty list.
  EXPECT_EQ(picture_version(image_spans(words, in_clear)), picture_version({}));
  // The page reads it as a JavaScript number: it must stay exact there.
  EXPECT_LT(version, std::uint64_t{1} << 53);

  // The one span holds two boxes, and they come out as one flat list in word order: "Dupont" is
  // word 1 of its line, hence x = 100.
  const auto boxes = redaction_boxes(image_spans(words, hidden));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].x, 100);
}

}  // namespace
}  // namespace brisel::store
