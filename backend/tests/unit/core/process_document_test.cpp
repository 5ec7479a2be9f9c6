#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "pipeline/picture_processing.hpp"
#include "pipeline/process_document.hpp"

namespace brisel::pipeline {
namespace {

// Claims every occurrence of one word, so that the mapping back to the Markdown is what is tested.
class WordAnalyzer : public detect::Analyzer {
 public:
  explicit WordAnalyzer(std::string word) : word_(std::move(word)) {}
  std::vector<detect::Finding> analyze(std::string_view text) const override {
    std::vector<detect::Finding> out;
    for (auto at = text.find(word_); at != std::string_view::npos; at = text.find(word_, at + word_.size()))
      out.push_back({at, at + word_.size(), "EMAIL", true});
    return out;
  }
  std::string classify(std::string_view) const override { return "PERSONNE"; }

 private:
  std::string word_;
};

TEST(DetectInMarkdown, RangesPointIntoTheMarkdownAcrossEscapes) {
  // The analyzer reads "a_b*c@x.fr" while the Markdown holds escape backslashes inside it.
  WordAnalyzer analyzer("a_b*c@x.fr");
  std::string markdown = "Écrire à a\\_b\\*c@x.fr puis à a_b*c@x.fr.";
  auto found = detect_in_markdown(analyzer, markdown);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(markdown.substr(found[0].start, found[0].end - found[0].start), "a\\_b\\*c@x.fr");
  EXPECT_EQ(found[0].original_text, "a_b*c@x.fr");
  EXPECT_EQ(markdown.substr(found[1].start, found[1].end - found[1].start), "a_b*c@x.fr");
  // Both spellings are one entity.
  EXPECT_EQ(found[0].match_key, found[1].match_key);
}

TEST(DetectInMarkdown, AFindingThatEndsOnAnEscapedCharacterTakesItsEscapeWhole) {
  // The range must end after the escaped character, not between it and its backslash, or the
  // anonymized Markdown would keep a stray "*" after the pseudonym.
  WordAnalyzer analyzer("Dupont*");
  std::string markdown = "M. Dupont\\* et Dupont\\*\\*";
  auto found = detect_in_markdown(analyzer, markdown);
  ASSERT_EQ(found.size(), 2u);
  for (const auto& item : found) {
    EXPECT_EQ(markdown.substr(item.start, item.end - item.start), "Dupont\\*");
    EXPECT_EQ(item.original_text, "Dupont*");
  }
  EXPECT_EQ(markdown.substr(found[1].end), "\\*");
}

TEST(ProcessFile, UnsupportedFormatsFailWithTheirReason) {
  WordAnalyzer analyzer("x");
  auto unknown = process_file(analyzer, "scan.xyz", "x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unsupported file type: .xyz");
  auto damaged = process_file(analyzer, "scan.pdf", "%PDF-1.7");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), "the PDF is damaged or not a PDF");
  auto text = process_file(analyzer, "note.txt", "x et x");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->found.size(), 2u);
}

// Words the reader process read are taken as they are: the picture is not decoded again here (this
// one could not be: only its header is whole), only its size read from the header.
TEST(ProcessPictures, WordsReadInTheReaderProcessAreNotReadAgain) {
  std::ifstream in(std::string(BRISEL_SERVER_TEST_DATA) + "/office/picture-words.png", std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(png.size(), 200u);
  std::vector<formats::Picture> found = {{"img-1", png.substr(0, 100), "image/png", false, ""}};
  WordAnalyzer analyzer("Dupont");
  ASSERT_FALSE(process_pictures(analyzer, found)) << "the cut picture was decoded after all";

  const pictures::PictureWords words = {{{"Jean", {42, 47, 62, 27}, 0, 96, 0}, {"Dupont", {110, 47, 93, 27}, 0, 91, 0}}};
  auto processed = process_pictures(analyzer, found, words);
  ASSERT_TRUE(processed) << processed.error();
  ASSERT_EQ(processed->pictures.size(), 1u);
  EXPECT_EQ(processed->pictures[0].width, 542);
  EXPECT_EQ(processed->pictures[0].words.size(), 2u);
  ASSERT_EQ(processed->found.size(), 1u);
  EXPECT_EQ(processed->found[0].original_text, "Dupont");

  auto mismatched = process_pictures(analyzer, found, pictures::PictureWords{});
  ASSERT_FALSE(mismatched);
  EXPECT_EQ(mismatched.error(), "the words of 0 pictures came for 1");
}

}  // namespace
}  // namespace brisel::pipeline
