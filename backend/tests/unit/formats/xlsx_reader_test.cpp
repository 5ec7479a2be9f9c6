/*
 * Checks the workbook reader at two levels. The XlsxReader tests run whole files through read_xlsx
 * and to_markdown: stored fixtures for the Markdown and pictures expected, and small archives
 * built in code for the exact refusal messages. The XlsxValues tests call the helpers for single
 * values directly: number display, date format detection, serial dates and cell references. The
 * limits meet in both: a reference may parse and still be refused later because the sheet is too
 * wide.
 */
#include "formats/xlsx_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "formats/document_format.hpp"
#include "formats/xlsx_values.hpp"
#include "zip_fixture.hpp"

namespace brisel::formats {
namespace {

using testing::make_zip;

// Reads in binary mode so that no byte of the archive is translated. A file that cannot be opened
// gives an empty string, not an error.
std::string office_fixture(const std::string& name) {
  std::ifstream file(std::string(BRISEL_SERVER_TEST_DATA) + "/office/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(XlsxReader, ReadsWorkbooksAsSheetsOfTables) {
  struct Case {
    const char* fixture;
    const char* markdown;
  };
  // The first row of a sheet's used range becomes the table header, whatever it holds. Text from
  // cells and sheet names is escaped, so that "*" and "|" cannot turn into Markdown, and a line
  // break inside a cell becomes <br>.
  const Case cases[] = {
      // Used range from B2 (row 5 empty in the middle), shared strings with rich runs (the phonetic
      // guide left out), inline strings, numbers as shown, booleans, errors, cached formula results,
      // date formats (built-in, custom with minutes or seconds, behind a locale tag) beside codes
      // whose letters sit inside brackets or quotes; an empty sheet; a hidden sheet.
      {"xlsx-cells.xlsx",
       "## People\n\n"
       "| Name | Born | Note |\n"
       "| --- | --- | --- |\n"
       "| Jeanne Dupont | 1980-01-01 | \\*not emphasis\\* a\\|b |\n"
       "| Rich inline |  | line one<br>line two |\n"
       "|  |  |  |\n"
       "| 42 | 3.5 | 0.3 |\n"
       "| 1234567 | 1.5E+20 | 0.001 |\n"
       "| TRUE | FALSE | #N/A |\n"
       "| 1234609 | Name! | -2.25 |\n"
       "| 2024-01-01 12:00 | 2024-01-01 18:00:01 | 7 |\n"
       "| 12 | 2024-01-01 | -1 |\n\n"
       "## Empty\n\n"
       "## Sal\\*aries (hidden)\n\n"
       "| Secret | Marie Curie |\n"
       "| --- | --- |\n"},
      // 1904 date system; pictures after the table in drawing order, the one shown twice listed
      // once, the EMF left out.
      {"xlsx-pictures-1904.xlsx",
       "## Scan\n\n"
       "| Signed | 1904-01-01 |\n"
       "| --- | --- |\n\n"
       "![](brisel-image://img-1)\n\n"
       "![](brisel-image://img-2)\n\n"
       "![](brisel-image://img-1)\n"},
      // As LibreOffice writes a workbook: dates under its own format code ("yyyy\\-mm\\-dd"), TRUE kept as text.
      {"xlsx-libreoffice.xlsx",
       "## clients\n\n"
       "| Name | Born | Amount | Member |\n"
       "| --- | --- | --- | --- |\n"
       "| Jeanne Dupont | 1980-01-01 | 1234.5 | TRUE |\n"
       "| Paul Martin | 1975-12-31 | -2 | FALSE |\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string bytes = office_fixture(c.fixture);
    // Catches a missing fixture here, before it could show up as a misleading reader error.
    ASSERT_FALSE(bytes.empty());
    // Goes through the general entry point, which gets the file name as well; the last check of
    // the loop compares its result with a direct call of the reader.
    auto converted = to_markdown(c.fixture, bytes);
    ASSERT_TRUE(converted) << converted.error();
    EXPECT_EQ(converted->markdown, c.markdown);
    EXPECT_EQ(converted->encoding, "");
    // The same file reads the same, byte for byte.
    EXPECT_EQ(read_xlsx(bytes)->markdown, converted->markdown);
  }
}

TEST(XlsxReader, KeepsEachPictureOnceWithItsBytes) {
  auto converted = read_xlsx(office_fixture("xlsx-pictures-1904.xlsx"));
  ASSERT_TRUE(converted) << converted.error();
  // The Markdown of this fixture refers to pictures three times, img-1 twice, yet only two are
  // listed. Ids count the pictures kept, not the media files: img-2 comes from image3.jpeg.
  ASSERT_EQ(converted->pictures.size(), 2u);
  const Picture& png = converted->pictures[0];
  EXPECT_EQ(png.id, "img-1");
  EXPECT_EQ(png.media_type, "image/png");
  EXPECT_EQ(png.source_part, "xl/media/image1.png");
  EXPECT_TRUE(png.bytes.starts_with("\x89PNG"));
  EXPECT_FALSE(png.is_page_flip);
  EXPECT_EQ(converted->pictures[1].id, "img-2");
  EXPECT_EQ(converted->pictures[1].media_type, "image/jpeg");
  EXPECT_EQ(converted->pictures[1].source_part, "xl/media/image3.jpeg");
}

// The reader finds the workbook through this relationship, not by its usual path: the "no workbook
// part" case below has an xl/workbook.xml but no relationship to it, and is refused.
constexpr const char* kRootRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

// A one-sheet workbook whose sheet data (and shared strings) the case gives.
std::string workbook_with(const std::string& sheet_data, const std::string& shared = "") {
  // The parts form a chain: the root relationships name the workbook, its sheet entry carries
  // rId1, and the workbook's own relationships resolve rId1 to sheet1.xml. A broken link would
  // make a case fail for another reason than the one it tests.
  testing::ZipEntries entries = {
      {"_rels/.rels", kRootRels},
      {"xl/workbook.xml",
       R"(<workbook xmlns:r="r"><sheets><sheet name="Data" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       std::string(R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)") +
           (shared.empty() ? "" : R"(<Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/>)") +
           "</Relationships>"},
      {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + sheet_data + "</sheetData></worksheet>"},
  };
  // Added under the same condition as its relationship above, so the two are either both present
  // or both absent.
  if (!shared.empty()) entries.emplace_back("xl/sharedStrings.xml", "<sst>" + shared + "</sst>");
  return make_zip(entries);
}

TEST(XlsxReader, RefusesDamagedAndHostileWorkbooks) {
  // One shared string of 1,000,000 bytes used by 70 cells expands to 70,000,000 bytes, over the
  // limit of 64 MiB (67,108,864), although the file stores the text once. With 67 cells it would
  // still fit.
  const std::string long_text(1'000'000, 'x');
  std::string many_references;
  for (int i = 1; i <= 70; ++i) many_references += "<c r=\"A" + std::to_string(i) + "\" t=\"s\"><v>0</v></c>";
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;  // the whole text, or its start when it ends with "…" below
    // When false, only the start of the message is compared, as for a damaged archive or XML that
    // is not well-formed.
    bool exact;
  };
  // Sizes are judged by what a sheet would expand to: cells A1 and Z40000 alone span 40000 × 26 =
  // 1,040,000 cells, over the million allowed. The twelve Z's stand for a column number far beyond
  // 32 bits, which must still be reported as too wide and not wrap round to a small column. The
  // old-format row passes its length, 12, because the literal contains NUL bytes.
  const Case cases[] = {
      {"not a ZIP archive", "Name;Born\nJeanne;1980\n", "the file is not an Excel workbook (.xlsx)", true},
      {"an old or encrypted workbook", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0", 12),
       "the file is not an Excel workbook in the .xlsx format: it is an older .xls file or a password-protected "
       "document; save it as .xlsx without a password and upload it again",
       true},
      {"a damaged ZIP archive", "PK\x03\x04 cut short", "the document is damaged: the file is not a valid Office document",
       false},
      {"no workbook part", make_zip({{"_rels/.rels", "<Relationships/>"}, {"xl/workbook.xml", "<workbook/>"}}),
       "the file is not an Excel workbook: it has no workbook part", true},
      {"a Word document renamed",
       make_zip({{"_rels/.rels", kRootRels}, {"xl/workbook.xml", "<w:document xmlns:w=\"w\"/>"}}),
       "the file is not an Excel workbook", true},
      {"a sheet that is not XML", workbook_with("<row><c r=\"A1\"><v>1</v></row>"),
       "the document is damaged: the part \"xl/worksheets/sheet1.xml\" is not well-formed XML", false},
      {"a sheet whose part is missing",
       make_zip({{"_rels/.rels", kRootRels},
                 {"xl/workbook.xml", R"(<workbook><sheets><sheet name="Gone" r:id="rId1"/></sheets></workbook>)"}}),
       "the document is damaged: the sheet \"Gone\" is missing", true},
      {"a row past the last one", workbook_with("<row r=\"1\"><c r=\"A99999999999\"><v>1</v></c></row>"),
       "the document is damaged: the sheet \"Data\" has a malformed cell reference \"A99999999999\"", true},
      {"a reference without a row", workbook_with("<row r=\"1\"><c r=\"AB\"><v>1</v></c></row>"),
       "the document is damaged: the sheet \"Data\" has a malformed cell reference \"AB\"", true},
      {"a malformed row number", workbook_with("<row r=\"-3\"><c><v>1</v></c></row>"),
       "the document is damaged: the sheet \"Data\" has a malformed row number \"-3\"", true},
      {"a column past XFD", workbook_with("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"),
       "the sheet \"Data\" is too wide: it has cells past column 16,384", true},
      {"a column far past XFD", workbook_with("<row r=\"1\"><c r=\"ZZZZZZZZZZZZ1\"><v>1</v></c></row>"),
       "the sheet \"Data\" is too wide: it has cells past column 16,384", true},
      {"a used range over a million cells",
       workbook_with("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"40000\"><c r=\"Z40000\"><v>2</v></c></row>"),
       "the sheet \"Data\" is too large: 40000 rows by 26 columns is over 1,000,000 cells", true},
      {"a shared string that is not UTF-8",
       workbook_with("<row><c t=\"s\"><v>0</v></c></row>", "<si><t>H\xE9l\xE8ne</t></si>"),
       "the document is damaged: the part \"xl/sharedStrings.xml\" is not valid UTF-8", true},
      {"a shared string that does not exist", workbook_with("<row><c t=\"s\"><v>3</v></c></row>", "<si><t>a</t></si>"),
       "the document is damaged: the sheet \"Data\" refers to a shared string that does not exist (\"3\")", true},
      {"one long shared string in many cells",
       workbook_with("<row>" + many_references + "</row>", "<si><t>" + long_text + "</t></si>"),
       "the sheet \"Data\" holds too much text to read (over 64 MiB)", true},
      {"a ZIP bomb",
       workbook_with("<row><c><v>1</v></c></row>" + std::string(std::size_t{3} << 20, ' ')),
       "the document is damaged: the part \"xl/worksheets/sheet1.xml\" is compressed beyond reason (a ZIP bomb?)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto converted = read_xlsx(c.bytes);
    // Stops the whole test, since error() below is only meaningful on a result without a value.
    ASSERT_FALSE(converted);
    if (c.exact) {
      EXPECT_EQ(converted.error(), c.error);
    } else {
      EXPECT_TRUE(converted.error().starts_with(c.error)) << converted.error();
    }
  }
}

TEST(XlsxValues, ShowsNumbersAsTheGeneralFormatDoes) {
  // Numbers are shown with at most 15 significant digits: 1234567890123456 has 16, so it is
  // rounded and takes an exponent, while the 15-digit 123456789012345 stays as it is. The same
  // rounding turns 0.30000000000000004 into 0.3. Small values stay plain at 0.000000001 but have
  // an exponent at 2.5E-12. Text that is not a number comes back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"},           {"-0", "0"},          {"42", "42"},
      {"42.0", "42"},       {"1234567.0", "1234567"}, {"0.1", "0.1"},
      {"0.30000000000000004", "0.3"},             {"-2.5", "-2.5"},
      {"1E-3", "0.001"},    {"1.5E+20", "1.5E+20"}, {"123456789012345", "123456789012345"},
      {"1234567890123456", "1.23456789012346E+15"}, {"2.5E-12", "2.5E-12"},
      {"0.000000001", "0.000000001"},              {"45292.75", "45292.75"},
      {"not a number", "not a number"},            {"", ""},
  };
  for (const auto& [stored, shown] : cases) EXPECT_EQ(general_number(stored), shown) << stored;
}

TEST(XlsxValues, TellsDateFormatsFromOthers) {
  struct Case {
    std::uint32_t id;
    const char* code;
    DateKind kind;
  };
  // With an empty code the id alone decides; the rows with id 164 are decided by their code.
  // Letters in quotes, after a backslash or in a bracketed colour do not count, so the "d" of
  // "[Red]0.00", "0 \"days\"" and "0\\d" makes no date. "[h]:mm" is still a time, and upper-case
  // codes work like lower-case ones. The finest unit present picks the kind: seconds, then
  // minutes, then the bare date.
  const Case cases[] = {
      {0, "", DateKind::None},           {2, "", DateKind::None},
      {14, "", DateKind::Date},          {17, "", DateKind::Date},
      {20, "", DateKind::DateMinutes},   {21, "", DateKind::DateSeconds},
      {23, "", DateKind::None},          {44, "", DateKind::None},
      {45, "", DateKind::DateSeconds},   {47, "", DateKind::DateSeconds},
      {164, "General", DateKind::None},  {164, "0.00E+00", DateKind::None},
      {164, "DD/MM/YYYY", DateKind::Date}, {164, "[$-F800]dddd, mmmm dd, yyyy", DateKind::Date},
      {164, "[Red]0.00", DateKind::None}, {164, "0 \"days\"", DateKind::None},
      {164, "0\\d", DateKind::None},     {164, "yyyy-mm-dd hh:mm", DateKind::DateMinutes},
      {164, "h:mm:ss AM/PM", DateKind::DateSeconds}, {164, "[h]:mm", DateKind::DateMinutes},
      {164, "\"unclosed", DateKind::None},
  };
  for (const Case& c : cases) EXPECT_EQ(date_kind(c.id, c.code), c.kind) << c.id << " " << c.code;
}

TEST(XlsxValues, CountsDatesFromTheWorkbooksEpoch) {
  struct Case {
    const char* stored;
    DateKind kind;
    bool date1904;
    const char* shown;  // null: not a date
  };
  // Serials count days from 1899-12-30, or from 1904-01-01 when date1904 is set: 1462 is then four
  // years (1461 days) and one day, 1908-01-02. A plain date drops the fraction, so 29221.99 stays
  // on its day. With seconds, .99998 × 86400 = 86398.27 gives 23:59:58, while .9999999 × 86400 =
  // 86399.99 rounds to a full day and moves the date on. Serials below 0 or past 9999-12-31 give
  // no date.
  const Case cases[] = {
      {"0", DateKind::Date, false, "1899-12-30"},
      {"61", DateKind::Date, false, "1900-03-01"},
      {"29221", DateKind::Date, false, "1980-01-01"},
      {"29221.99", DateKind::Date, false, "1980-01-01"},
      {"45292.5", DateKind::DateMinutes, false, "2024-01-01 12:00"},
      {"45292.99998", DateKind::DateSeconds, false, "2024-01-01 23:59:58"},
      {"45292.9999999", DateKind::DateSeconds, false, "2024-01-02 00:00:00"},  // rounds to the second
      {"0", DateKind::Date, true, "1904-01-01"},
      {"1462", DateKind::Date, true, "1908-01-02"},
      {"2958465", DateKind::Date, false, "9999-12-31"},
      {"2958466", DateKind::Date, false, nullptr},
      {"-1", DateKind::Date, false, nullptr},
      {"abc", DateKind::Date, false, nullptr},
  };
  for (const Case& c : cases) {
    auto shown = date_from_serial(c.stored, c.kind, c.date1904);
    if (c.shown == nullptr) {
      EXPECT_FALSE(shown) << c.stored;
    } else {
      // A missing result is compared as "(none)", so it fails with a readable message and the
      // remaining rows still run.
      EXPECT_EQ(shown.value_or("(none)"), c.shown) << c.stored;
    }
  }
}

TEST(XlsxValues, ParsesCellReferences) {
  struct Case {
    const char* reference;
    std::uint32_t row, column;  // 0, 0: refused
  };
  // Letters count in base 26 with A as 1: AA is 26 + 1 = 27, and XFD is 24 × 676 + 6 × 26 + 4 =
  // 16384. Rows must lie between 1 and 1048576, but XFE1 parses although its column is past the
  // last one; read_xlsx then reports the sheet as too wide instead of calling the reference
  // malformed. Lower-case letters and anything after the digits are refused.
  const Case cases[] = {
      {"A1", 1, 1},       {"Z9", 9, 26},      {"AA10", 10, 27},  {"XFD1048576", 1048576, 16384},
      {"XFE1", 1, 16385}, {"A0", 0, 0},       {"A1048577", 0, 0}, {"a1", 0, 0},
      {"1A", 0, 0},       {"A1B", 0, 0},      {"", 0, 0},        {"A99999999999", 0, 0},
  };
  for (const Case& c : cases) {
    auto parsed = parse_cell_reference(c.reference);
    // Row 0 can mark a refusal because valid rows start at 1. The `continue` keeps the checks
    // below from reading an empty result.
    if (c.row == 0) {
      EXPECT_FALSE(parsed) << c.reference;
      continue;
    }
    ASSERT_TRUE(parsed) << c.reference;
    EXPECT_EQ(parsed->row, c.row) << c.reference;
    EXPECT_EQ(parsed->column, c.column) << c.reference;
  }
}

}  // namespace
}  // namespace brisel::formats
