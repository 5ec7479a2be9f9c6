/*
 * Checks the conversion of HTML into Markdown, construct by construct, and then the reading of raw
 * file bytes. Most tests call html_to_markdown on text that is already decoded and compare the
 * whole result, so blank lines, escapes and the final line end are part of what is fixed. The last
 * test goes through read_html, which finds the encoding first and can refuse the file.
 */
#include "formats/html_reader.hpp"

#include <gtest/gtest.h>

#include "text/normalize.hpp"

namespace brisel::formats {
namespace {

struct Case {
  const char* html;
  const char* markdown;
};

TEST(HtmlReader, BlocksAndInlineMarkup) {
  // Blanks inside <b> move outside the asterisks, because "** Jean **" is not bold in Markdown.
  // Code that contains a backtick gets a longer fence of two, with a blank on each side.
  const Case cases[] = {
      {"<h1>Titre</h1><p>Un <b>gras</b> et <i>italique</i>.</p>", "# Titre\n\nUn **gras** et *italique*.\n"},
      {"<h3>C #</h3>", "### C \\#\n"},
      {"<p>ligne<br>suivante<br></p>", "ligne  \nsuivante\n"},
      {"<p>  beaucoup   d'espaces\n\tici </p>", "beaucoup d'espaces ici\n"},
      {"<p>Me<b> Jean </b>Dupont</p>", "Me **Jean** Dupont\n"},
      {"<p><strong><b>deux fois</b></strong></p>", "**deux fois**\n"},
      {"<blockquote><p>cité</p><p>encore</p></blockquote>", "> cité\n>\n> encore\n"},
      {"<pre>  a *b*\n    c</pre>", "```\n  a *b*\n    c\n```\n"},
      {"<p>du <code>x | `y`</code> code</p>", "du `` x | `y` `` code\n"},
      {"<div>un</div><div>deux</div>", "un\n\ndeux\n"},
      {"<p>a</p><hr><p>b</p>", "a\n\n---\n\nb\n"},
      {"<p>x<img src=a.png alt=photo>y</p>", "xy\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_to_markdown(c.html), c.markdown) << c.html;
}

TEST(HtmlReader, ListsIncludingNested) {
  // Two lists in a row use different bullets, since with the same one Markdown would join them.
  // Text that looks like a list number is escaped, and a second paragraph is indented by the width
  // of "4. ".
  const Case cases[] = {
      {"<ul><li>un</li><li>deux<ul><li>a</li><li>b</li></ul></li></ul>", "- un\n- deux\n  - a\n  - b\n"},
      {"<ol start=3><li>trois</li><li><p>quatre</p><p>suite</p></li></ol>", "3. trois\n4. quatre\n\n   suite\n"},
      {"<ul><li>x</li></ul><ul><li>y</li></ul>", "- x\n\n* y\n"},
      {"<ul><li>1. pas une liste</li><li></li></ul>", "- 1\\. pas une liste\n-\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_to_markdown(c.html), c.markdown) << c.html;
}

TEST(HtmlReader, TablesBecomePipeTables) {
  // A pipe table needs a header, so the first row becomes one even without <thead>.
  const Case cases[] = {
      {"<table><thead><tr><th>Nom</th><th>Ville</th></tr></thead>"
       "<tbody><tr><td>Dupont</td><td>Paris | Lyon</td></tr><tr><td>a<br>b</td></tr></tbody></table>",
       "| Nom | Ville |\n| --- | --- |\n| Dupont | Paris \\| Lyon |\n| a<br>b |  |\n"},
      {"<table><caption>Légende</caption><tr><td><p>x</p><p>y</p></td></tr></table>",
       "Légende\n\n| x<br>y |\n| --- |\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_to_markdown(c.html), c.markdown) << c.html;
}

TEST(HtmlReader, HiddenContentIsDropped) {
  const char* html =
      "<html><head><title>Dossier Dupont</title><style>p{}</style><script>var nom='Dupont'</script></head>"
      "<body><noscript>js</noscript><template><p>t</p></template><iframe>f</iframe><object>o</object>"
      "<p>visible</p><script>alert(1)</script><!-- commentaire --></body></html>";
  EXPECT_EQ(html_to_markdown(html), "visible\n");
}

TEST(HtmlReader, LinksOnlyForWebAndMail) {
  // Blanks and parentheses in a target are percent-encoded, because a bare ")" could end the link
  // early. The scheme is compared after trimming and in any case, and a refused link keeps its
  // text.
  const Case cases[] = {
      {"<a href=\"https://ex.fr/a b(c)\">site</a>", "[site](https://ex.fr/a%20b%28c%29)\n"},
      {"<a href=\" MAILTO:j@ex.fr \">écrire</a>", "[écrire](MAILTO:j@ex.fr)\n"},
      {"<a href=\"javascript:alert(1)\">clic</a>", "clic\n"},
      {"<a href=\"JavaScript:x\"><b>gras</b></a>", "**gras**\n"},
      {"<a href=\"/local\">local</a> <a>nu</a>", "local nu\n"},
      {"<a href=\"http://x.fr\">[1] note]</a>", "[\\[1\\] note\\]](http://x.fr)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_to_markdown(c.html), c.markdown) << c.html;
}

TEST(HtmlReader, TextIsDecodedAndEscaped) {
  // Decoding comes before escaping: "&lt;b&gt;" turns into "<b>" and needs a backslash to stay
  // text.
  const Case cases[] = {
      {"<p>&lt;b&gt; &amp;amp; &eacute;&nbsp;&#128512;</p>", "\\<b> \\&amp; é\u00A0😀\n"},
      {"<p># pas un titre</p><p>*x* et _y_</p>", "\\# pas un titre\n\n\\*x\\* et \\_y\\_\n"},
      {"<p>a<br>- b</p>", "a  \n\\- b\n"},
      {"<p><b>*</b>x</p>", "**\\***x\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_to_markdown(c.html), c.markdown) << c.html;
}

TEST(HtmlReader, OutOfRangeCharacterReferencesStillGiveUtf8) {
  // The first number is too large for 64 bits, 1114112 is 0x110000, one past the last code point,
  // and D800 is half of a surrogate pair. None has a UTF-8 form.
  std::string markdown = html_to_markdown("<p>x&#9655555555555555555555555555556;y &#1114112; &#xD800;</p>");
  EXPECT_TRUE(text::is_valid_utf8(markdown)) << markdown;
  EXPECT_EQ(markdown.front(), 'x');
}

TEST(HtmlReader, DeepNestingIsReadWithoutExhaustingTheStack) {
  std::string html;
  // This leaves 10,000 elements open, and the text at the very bottom must still be found.
  for (int i = 0; i < 5000; ++i) html += "<div><span>";
  html += "fond";
  EXPECT_NE(html_to_markdown(html).find("fond"), std::string::npos);
}

TEST(HtmlReader, DecodesTheFileFirst) {
  auto converted = read_html("<p>H\xE9l\xE8ne</p>");
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(converted->markdown, "Hélène\n");
  EXPECT_EQ(converted->encoding, "windows-1252");
  // The length, 3 + 1 + 4 = 8, keeps the NUL byte and the closing tag in the string. Such a file
  // is refused.
  EXPECT_FALSE(read_html(std::string("<p>\0</p>", 8)).ok());
}

}  // namespace
}  // namespace brisel::formats
