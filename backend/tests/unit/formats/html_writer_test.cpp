/*
 * Checks that plain text sent through the Markdown escaper and then the renderer shows exactly as
 * typed, and that raw HTML in Markdown does not come out as live markup. The last test starts from
 * HTML instead, converts it to Markdown and renders it back, so a change in either direction can
 * break it.
 */
#include "formats/html_writer.hpp"

#include <string>

#include <gtest/gtest.h>

#include "formats/html_reader.hpp"
#include "text/markdown.hpp"

namespace brisel::formats {
namespace {

// Builds the expected side independently of the code under test. Each input character is handled
// once, so the ampersand of an entity already written is not escaped again: "3 < 4" gives "3 &lt;
// 4".
std::string html_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The escaped text, rendered by GitHub's renderer, shows exactly as written.
TEST(HtmlWriter, EscapedTextRendersAsWritten) {
  for (const char* plain :
       {"3 * 4 * 5", "# not a heading", "1. not a list", "2024) fin", "- item", "+ item", "* item", "> quoted",
        "---", "***", "_ _ _", "===", "<b>bold</b>", "<!-- c -->", "<https://x.fr>", "<jean@ex.fr>", "3 < 4 > 2",
        "_x_", "*important*", "**gras**", "__a__b", "a*b*c", "snake_case_name", "use `code`", "``x``",
        "[link](x)", "![img](x)", "[1]: https://x.fr", "~~barré~~", "~x~", "&amp; &#233; &copy;", "AT&T",
        "C:\\Users\\x", "a\\", "«*Dupont*», l’_avocat_", "*«x»*", "x_«y»_", "a | b", "Titre #", "|a|"}) {
    auto html = render_html_body(text::escape_markdown(plain));
    ASSERT_TRUE(html.ok());
    EXPECT_EQ(*html, "<p>" + html_escaped(plain) + "</p>\n") << plain;
  }
  // Lines that would start another block, under a paragraph line.
  auto html = render_html_body(text::escape_markdown("Nom\n---\nNom\n=\na | b\n--|--\n1. x\n- y\n# z"));
  ASSERT_TRUE(html.ok());
  // Unescaped, the dashes and the equals sign would turn "Nom" into a heading and "--|--" would
  // start a table. One paragraph with its single newlines intact shows that every line start was
  // neutralised.
  EXPECT_EQ(*html, "<p>Nom\n---\nNom\n=\na | b\n--|--\n1. x\n- y\n# z</p>\n");
}

TEST(HtmlWriter, TableCellsRenderAsWritten) {
  // Only the cell's text is escaped. The "<br>" is appended afterwards, so it stays a real line
  // break, while the "<b>" inside the text must come out as entities and the pipe must not open a
  // second cell.
  std::string markdown = "| a |\n| --- |\n| " + text::escape_markdown("x | *y* <b>", true) + "<br>z |\n";
  auto html = render_html_body(markdown);
  ASSERT_TRUE(html.ok());
  EXPECT_NE(html->find("<td>x | *y* &lt;b&gt;<br />\nz</td>"), std::string::npos) << *html;
}

TEST(HtmlWriter, RawHtmlIsNotPassedThrough) {
  auto html = render_html_document("<script>alert(1)</script>\n\n<img src=x onerror=y>\n");
  ASSERT_TRUE(html.ok());
  EXPECT_EQ(html->find("<script>"), std::string::npos);
  EXPECT_EQ(html->find("<img"), std::string::npos);
  EXPECT_TRUE(html->starts_with("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Document</title>"));
  EXPECT_TRUE(html->ends_with("</body></html>"));
}

TEST(HtmlWriter, ReadHtmlRendersBackToTheSameStructure) {
  const char* source =
      "<h2>Dossier</h2><p>Me <b>Jean</b> &amp; <i>associés</i>, <a href=\"https://ex.fr\">site</a>.</p>"
      "<ul><li>un<ol><li>a</li></ol></li></ul><blockquote><p>cité</p></blockquote>"
      "<table><tr><th>n</th></tr><tr><td>1 | 2</td></tr></table>";
  // The expected output is normalised rather than identical to the source: "b" becomes "strong",
  // "i" becomes "em", and the table gains a head and a body.
  auto html = render_html_body(html_to_markdown(source));
  ASSERT_TRUE(html.ok());
  EXPECT_EQ(*html,
            "<h2>Dossier</h2>\n<p>Me <strong>Jean</strong> &amp; <em>associés</em>, <a href=\"https://ex.fr\">site</a>.</p>\n"
            "<ul>\n<li>un\n<ol>\n<li>a</li>\n</ol>\n</li>\n</ul>\n<blockquote>\n<p>cité</p>\n</blockquote>\n"
            "<table>\n<thead>\n<tr>\n<th>n</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1 | 2</td>\n</tr>\n</tbody>\n</table>\n");
}

}  // namespace
}  // namespace brisel::formats
