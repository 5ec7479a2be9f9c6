// Values of a CSV file changed in place: the rest of the file stays byte for byte, and a changed value
// is quoted whenever it needs to be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/csv_rewrite.hpp"

namespace brisel::formats {
namespace {

std::string rename(std::string_view value) {
  if (value == "P1") return "Jean Dupont";
  if (value == "P2") return "Dupont; Jean";
  if (value == "P3") return "Jean \"Jeannot\" Dupont";
  if (value == "P4") return "Dupont,\nJean";
  if (value == "le P1") return "le Jean Dupont";
  return std::string(value);
}

TEST(CsvRewrite, OnlyChangedValuesMove) {
  struct Case {
    const char* what;
    char delimiter;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"nothing to change, odd layout kept", ';', "a;\"b\";\"c\"\"d\"\r\n\r\n;;\n\"e\nf\";g",
       "a;\"b\";\"c\"\"d\"\r\n\r\n;;\n\"e\nf\";g"},
      {"plain values", ';', "nom;note\r\nP1;le P1\r\n", "nom;note\r\nJean Dupont;le Jean Dupont\r\n"},
      {"a value that now holds the delimiter", ';', "P2;x", "\"Dupont; Jean\";x"},
      {"the other delimiter needs no quotes", ',', "P2,x", "Dupont; Jean,x"},
      {"quotes are doubled", ',', "P3,x\n", "\"Jean \"\"Jeannot\"\" Dupont\",x\n"},
      {"a line break is quoted", ',', "x,P4", "x,\"Dupont,\nJean\""},
      {"a quoted value stays quoted", '\t', "\"P1\"\tP1", "\"Jean Dupont\"\tJean Dupont"},
      {"an unterminated quote runs to the end", ',', "x,\"P1", "x,\"Jean Dupont\""},
      {"empty text", ',', "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_csv_fields(c.text, c.delimiter, rename), c.expected) << c.what;
}

}  // namespace
}  // namespace brisel::formats
