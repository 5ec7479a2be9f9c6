// The labelled corpus the benchmark scores against: its marks are well formed and name real types,
// and the loader gives back the plain text with the marked ranges.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../corpus/corpus_loader.hpp"
#include "detect/analyzer.hpp"

namespace brisel::detect {
namespace {

TEST(Corpus, LoaderStripsMarksAndKeepsRanges) {
  const auto loaded = corpus::strip_marks("M. [[PERSONNE|Jean Dupont]], né à [[LIEU|Besançon]] 🎉.");
  ASSERT_TRUE(loaded.error.empty());
  EXPECT_EQ(loaded.text, "M. Jean Dupont, né à Besançon 🎉.");
  ASSERT_EQ(loaded.entities.size(), 2u);
  EXPECT_EQ(loaded.text.substr(loaded.entities[0].start, loaded.entities[0].end - loaded.entities[0].start),
            "Jean Dupont");
  EXPECT_EQ(loaded.entities[1].type, "LIEU");
  EXPECT_EQ(loaded.text.substr(loaded.entities[1].start, loaded.entities[1].end - loaded.entities[1].start),
            "Besançon");
  EXPECT_FALSE(corpus::strip_marks("[[PERSONNE|Jean").error.empty());
  EXPECT_FALSE(corpus::strip_marks("[[PERSONNE Jean]]").error.empty());
}

TEST(Corpus, EveryFileIsWellMarked) {
  // tests/unit/data → tests/corpus, taken by name: the data folder need not exist.
  const std::filesystem::path root =
      std::filesystem::path(BRISEL_SERVER_TEST_DATA).lexically_normal().parent_path().parent_path() / "corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".md") continue;
    ++files;
    std::ifstream in(entry.path());
    std::stringstream content;
    content << in.rdbuf();
    const auto loaded = corpus::strip_marks(content.str());
    EXPECT_TRUE(loaded.error.empty()) << entry.path() << ": " << loaded.error;
    for (const auto& e : loaded.entities) {
      EXPECT_TRUE(is_entity_type(e.type)) << entry.path() << ": " << e.type;
      const std::string piece = loaded.text.substr(e.start, e.end - e.start);
      EXPECT_FALSE(piece.empty() || piece.front() == ' ' || piece.back() == ' ' || piece.back() == '.' ||
                   piece.back() == ',')
          << entry.path() << ": [" << piece << "]";
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace brisel::detect
