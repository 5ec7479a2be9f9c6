#include "text/markdown.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brisel::text {
namespace {

struct EscapeCase {
  const char* plain;
  const char* markdown;
};

// Rendering-sensitive text gets a backslash; text that renders as written stays as it is.
const EscapeCase kEscapes[] = {
    {"3 * 4 * 5", "3 * 4 * 5"},
    {"# not a heading", "\\# not a heading"},
    {"  ### indented", "  \\### indented"},
    {"#hashtag and C#", "#hashtag and C#"},
    {"1. not a list", "1\\. not a list"},
    {"2024) fin", "2024\\) fin"},
    {"Article 12. Le", "Article 12. Le"},
    {"- item", "\\- item"},
    {"+ item", "\\+ item"},
    {"* item", "\\* item"},
    {"-5 °C", "-5 °C"},
    {"> quoted", "\\> quoted"},
    {"---", "\\---"},
    {"***", "\\***"},
    {"_ _ _", "\\_ _ _"},
    {"===", "\\==="},
    {"<b>bold</b>", "\\<b>bold\\</b>"},
    {"<!-- c -->", "\\<!-- c -->"},
    {"<https://x.fr>", "\\<https://x.fr>"},
    {"3 < 4 > 2", "3 < 4 > 2"},
    {"_x_", "\\_x\\_"},
    {"*important*", "\\*important\\*"},
    {"**gras**", "\\*\\*gras\\*\\*"},
    {"snake_case_name", "snake_case_name"},
    {"jean_dupont@example.fr", "jean_dupont@example.fr"},
    {"a*b*c", "a\\*b\\*c"},
    {"use `code`", "use \\`code\\`"},
    {"[link](x)", "\\[link](x)"},
    {"[1]: https://x.fr", "\\[1]: https://x.fr"},
    {"![img](x)", "!\\[img](x)"},
    {"crochet [ seul", "crochet [ seul"},
    {"~~barré~~", "\\~\\~barré\\~\\~"},
    {"&amp; &#233; &#xE9;", "\\&amp; \\&#233; \\&#xE9;"},
    {"AT&T & co", "AT&T & co"},
    {"C:\\Users\\x", "C:\\\\Users\\\\x"},
    {"a | b", "a | b"},
    {"€_x", "€\\_x"},
    {"«Dupont», l’avocat", "«Dupont», l’avocat"},
};

TEST(EscapeMarkdown, EscapesOnlyWhatWouldRender) {
  for (const EscapeCase& c : kEscapes) EXPECT_EQ(escape_markdown(c.plain), c.markdown) << c.plain;
}

TEST(EscapeMarkdown, BlockMarkersAndLineEndsAcrossLines) {
  // Line ends are kept byte for byte; each line start is looked at.
  EXPECT_EQ(escape_markdown("Titre\r\n---\r\n# deux\n1. trois\r\n"), "Titre\r\n\\---\r\n\\# deux\n1\\. trois\r\n");
  // A pipe row over a delimiter row would make a table.
  EXPECT_EQ(escape_markdown("a | b\n--|--\n"), "a | b\n\\--|--\n");
  EXPECT_EQ(escape_markdown("a | b\n:-: | ---\n"), "a | b\n\\:-: | ---\n");
  // Setext underline under a paragraph line.
  EXPECT_EQ(escape_markdown("Dupont\n=\n"), "Dupont\n\\=\n");
}

TEST(EscapeMarkdown, IndentedCodeShowsAsWritten) {
  // After a blank line, four columns of indentation make a code block where escapes would show.
  EXPECT_EQ(escape_markdown("Avant\n\n    *x* <b> C:\\dir\n\tsuite # y\n"),
            "Avant\n\n    *x* <b> C:\\dir\n\tsuite # y\n");
  // A backslash before punctuation is still doubled there, or unescaping would lose it.
  EXPECT_EQ(escape_markdown("    a\\*b"), "    a\\\\*b");
  // Inside a paragraph the same indentation only continues it.
  EXPECT_EQ(escape_markdown("Avant\n    *x*"), "Avant\n    \\*x\\*");
}

TEST(EscapeMarkdown, TableCellsEscapePipesButNotBlockMarkers) {
  EXPECT_EQ(escape_markdown("a | b", true), "a \\| b");
  EXPECT_EQ(escape_markdown("# 1. - x", true), "# 1. - x");
  EXPECT_EQ(escape_markdown("*x* `y`", true), "\\*x\\* \\`y\\`");
}

TEST(EscapeMarkdown, FragmentsEscapeWhatTouchesAnOpenEdge) {
  EscapeContext inside_markup;
  inside_markup.at_line_start = false;
  inside_markup.open_before = true;
  inside_markup.open_after = true;
  EXPECT_EQ(escape_markdown_fragment("*a", inside_markup), "\\*a");
  EXPECT_EQ(escape_markdown_fragment("a_", inside_markup), "a\\_");
  EXPECT_EQ(escape_markdown_fragment("1. x [y", inside_markup), "1. x \\[y");
  EscapeContext link_text;
  link_text.in_link_text = true;
  EXPECT_EQ(escape_markdown_fragment("a]b", link_text), "a\\]b");
  EXPECT_EQ(escape_markdown_fragment("# x", EscapeContext{}), "\\# x");
}

TEST(EscapeMarkdown, UnescapeGivesBackThePlainText) {
  std::vector<std::string> texts;
  for (const EscapeCase& c : kEscapes) texts.emplace_back(c.plain);
  for (const char* extra : {"", "\\", "\\\\", "\\*", "a\\\nb", "x\\", "    a\\*b\\\\c", "\t\\x\n\n    \\#",
                            "line\r\nline\r\n\r\n", "é_è*à`~|<>&[]\\!", "*\n*\n_\n"})
    texts.emplace_back(extra);
  for (const std::string& text : texts) {
    EXPECT_EQ(unescape_markdown(escape_markdown(text)), text) << text;
    EXPECT_EQ(unescape_markdown(escape_markdown(text, true)), text) << text;
    EXPECT_EQ(detection_view(escape_markdown(text)).text, text) << text;
  }
}

TEST(DetectionView, MapsEveryByteBackToTheMarkdown) {
  std::string markdown = "M\\. \\*Dupont\\* C:\\x é";
  DetectionView view = detection_view(markdown);
  EXPECT_EQ(view.text, "M. *Dupont* C:\\x é");
  ASSERT_EQ(view.source_offset.size(), view.text.size() + 1);
  EXPECT_EQ(view.source_offset.back(), markdown.size());
  for (std::size_t i = 0; i < view.text.size(); ++i) {
    std::size_t from = view.source_offset[i], to = view.source_offset[i + 1];
    EXPECT_EQ(unescape_markdown(markdown.substr(from, to - from)), view.text.substr(i, 1)) << i;
  }
  // A finding maps to the Markdown range that holds it with its own escapes, not the next one's.
  std::size_t start = view.text.find("*Dupont*");
  std::size_t end = start + 8;
  EXPECT_EQ(markdown.substr(view.source_offset[start], view.source_offset[end] - view.source_offset[start]),
            "\\*Dupont\\*");
  start = view.text.find("Dupont");
  end = start + 6;
  EXPECT_EQ(markdown.substr(view.source_offset[start], view.source_offset[end] - view.source_offset[start]), "Dupont");
}

}  // namespace
}  // namespace brisel::text
