#include "pictures/ocr.hpp"

#include <gtest/gtest.h>

#include "picture_fixtures.hpp"

namespace brisel::pictures {
namespace {

using testing::fixture;

// The fixture pictures show "Jean Dupont" over "Lyon 2024" in 24 pt Helvetica drawn at 150 dpi:
// the first line's baseline 83 px from the top, the second's 167 px, both starting 42 px from the
// left. Each word's box must hold the word and little else.
TEST(Ocr, FindsTheWordsWithTheirBoxesAndLines) {
  struct Expected {
    const char* text;
    int line;
    int baseline;
  };
  const Expected expected[] = {{"Jean", 0, 83}, {"Dupont", 0, 83}, {"Lyon", 1, 167}, {"2024", 1, 167}};
  for (const char* name : {"picture-words.png", "picture-words.jpg"}) {
    auto words = read_words(fixture(name));
    ASSERT_TRUE(words.ok()) << name << ": " << words.error();
    ASSERT_EQ(words->size(), std::size(expected)) << name;
    for (std::size_t i = 0; i < words->size(); ++i) {
      const OcrWord& word = (*words)[i];
      const Expected& want = expected[i];
      EXPECT_EQ(word.text, want.text) << name;
      EXPECT_EQ(word.line, want.line) << name << " " << want.text;
      // Capitals of 24 pt at 150 dpi are about 36 px tall; descenders reach about 10 px lower.
      EXPECT_NEAR(word.box.y, want.baseline - 36, 6) << name << " " << want.text;
      EXPECT_NEAR(word.box.y + word.box.h, want.baseline, 12) << name << " " << want.text;
      EXPECT_GT(word.box.w, 40) << name << " " << want.text;
      EXPECT_GT(word.confidence, 50) << name << " " << want.text;
    }
    // In reading order: the second word of a line starts right of the first one's end.
    EXPECT_NEAR((*words)[0].box.x, 42, 4) << name;
    EXPECT_GT((*words)[1].box.x, (*words)[0].box.x + (*words)[0].box.w) << name;
    EXPECT_NEAR((*words)[2].box.x, 42, 4) << name;
  }
}

TEST(Ocr, APictureWithoutTextHasNoWordsAndMissingLanguagesFail) {
  PixPtr blank(pixCreate(120, 80, 8));
  pixSetAll(blank.get());  // white
  auto words = read_words(testing::encode(blank.get()));
  ASSERT_TRUE(words.ok()) << words.error();
  EXPECT_TRUE(words->empty());

  auto missing = read_words(fixture("picture-words.png"), OcrOptions{"zzz"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "the text recognition data for \"zzz\" is not installed");
  // The thread's engine still reads its usual languages afterwards.
  EXPECT_TRUE(read_words(fixture("picture-words.png")).ok());
}

}  // namespace
}  // namespace brisel::pictures
