/*
 * Checks the CSV path in both directions: the delimiter is guessed, the text is split into rows,
 * the rows become a Markdown table, and the table is written back as CSV. The writer receives the
 * source text and the encoding found on reading along with the Markdown, because a Markdown table
 * keeps neither the delimiter nor the line ends. The steps are tested alone first and then as a
 * round trip.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/csv_format.hpp"
#include "formats/csv_table.hpp"
#include "formats/markdown_table.hpp"

namespace brisel::formats {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(Csv, DelimiterIsSniffed) {
  struct Case {
    const char* text;
    char delimiter;
  };
  // Delimiters inside quotes do not count, so the fifth text is split at commas. In the second,
  // commas occur in the amounts but not in the header. A single column falls back to the comma.
  const Case cases[] = {
      {"nom,ville\nDupont,Paris\n", ','},
      {"nom;montant\nDupont;3,50\nMartin;12,00\n", ';'},
      {"nom\tville\nDupont\tParis\n", '\t'},
      {"nom|ville\nDupont|Paris\n", '|'},
      {"\"a;b\",c\n\"d;e\",f\n", ','},
      {"seule colonne\nDupont\n", ','},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff_csv_delimiter(c.text), c.delimiter) << c.text;
}

TEST(Csv, QuotedFieldsHoldDelimitersQuotesAndLineBreaks) {
  // The blank line gives no row, while a quoted empty field is a value and its row stays.
  Rows rows = parse_csv("nom,note\r\n\"Dupont, Jean\",\"dit \"\"Jeannot\"\"\r\nsur deux lignes\"\r\n\r\n\"\",fin", ',');
  EXPECT_EQ(rows, (Rows{{"nom", "note"}, {"Dupont, Jean", "dit \"Jeannot\"\r\nsur deux lignes"}, {"", "fin"}}));
  // Lenient where files are sloppy: a stray quote stays, an unterminated one runs to the end.
  EXPECT_EQ(parse_csv("a\"b,c\n\"open,x", ','), (Rows{{"a\"b", "c"}, {"open,x"}}));
}

TEST(Csv, ReadsIntoAMarkdownTable) {
  struct Case {
    const char* csv;
    const char* markdown;
  };
  // The widest row sets the width: four values in the last row add an empty column to the header
  // and pad the short row.
  const Case cases[] = {
      {"nom;ville\nDupont;Paris\n", "| nom | ville |\n| --- | --- |\n| Dupont | Paris |\n"},
      {"a,b,c\n1\n1,2,3,4\n", "| a | b | c |  |\n| --- | --- | --- | --- |\n| 1 |  |  |  |\n| 1 | 2 | 3 | 4 |\n"},
      {"x,y\n\"l1\nl2\",\"p|q *r*\"\n", "| x | y |\n| --- | --- |\n| l1<br>l2 | p\\|q \\*r\\* |\n"},
      {"x,y\n<br>,a\\b\n", "| x | y |\n| --- | --- |\n| \\<br> | a\\\\b |\n"},
      {"", ""},
      {"\n\n", ""},
  };
  for (const Case& c : cases) {
    auto converted = read_csv(c.csv);
    ASSERT_TRUE(converted.ok()) << converted.error();
    EXPECT_EQ(converted->markdown, c.markdown) << c.csv;
  }
}

TEST(Csv, TableRowsComeBackFromTheMarkdown) {
  // Pipes, backslashes, a literal <br> and a real line break must each survive the trip, so
  // escaping and unescaping have to be exact inverses.
  Rows rows{{"nom", "note | *x*"}, {"Dupont\nJean", "<br> a\\b `c`"}, {"", "fin"}};
  EXPECT_EQ(markdown_table_rows(markdown_table(rows)), rows);
  EXPECT_EQ(markdown_table_rows("Avant\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\nAprès | x"), (Rows{{"a", "b"}, {"1", "2"}}));
  EXPECT_TRUE(markdown_table_rows("").empty());
}

TEST(Csv, WriterKeepsTheSourceDelimiterLineEndsAndEncoding) {
  std::string source = "nom;note\r\nDupont;\"a;b\"\r\n\"Jean\r\nDupont\";\"dit \"\"J\"\"\"\r\n";
  auto read = read_csv(source);
  ASSERT_TRUE(read.ok());
  auto written = write_csv_file(read->markdown, source, read->encoding);
  ASSERT_TRUE(written.ok()) << written.error();
  // Comparing all bytes also covers the quotes: fields holding the delimiter, a quote or a line
  // break get them back, and the others stay bare.
  EXPECT_EQ(*written, source);

  std::string latin = "nom,ville\nH\xE9l\xE8ne Dupont,S\xE8te";  // windows-1252, no final line end
  read = read_csv(latin);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->encoding, "windows-1252");
  std::string anonymized = read->markdown;
  // The name searched for is UTF-8, so it is found only if the reader has converted the text. If
  // it were not, find would give npos and replace would throw.
  anonymized.replace(anonymized.find("Hélène Dupont"), std::string("Hélène Dupont").size(), "PERSONNE_1");
  written = write_csv_file(anonymized, latin, read->encoding);
  ASSERT_TRUE(written.ok()) << written.error();
  // The untouched town is a single windows-1252 byte again, and no line end is added after the
  // last row.
  EXPECT_EQ(*written, "nom,ville\nPERSONNE_1,S\xE8te");
}

}  // namespace
}  // namespace brisel::formats
