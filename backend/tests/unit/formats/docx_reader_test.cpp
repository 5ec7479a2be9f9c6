/*
 * Checks that Word packages are turned into Markdown with a list of their pictures, and that
 * damaged ones are refused as a whole. Stored fixtures cover complete documents, while small
 * helpers build packages in memory for single edge cases: a body is wrapped into a document part,
 * joined with the package relationships and zipped. A reader follows those relationships from the
 * package to the main part and on to notes and pictures, so a test that needs such parts must
 * supply both the part and the relationship to it.
 */
#include "formats/docx_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "zip_fixture.hpp"

namespace brisel::formats {
namespace {

using testing::make_zip;
using testing::ZipEntries;

// The eight bytes that begin each PNG file, enough for a test picture that is never decoded here.
const std::string kPng = "\x89PNG\r\n\x1a\n";

// A file that cannot be opened gives an empty string and no error, so the caller should check for
// that before blaming the reader. Binary mode keeps the ZIP bytes unchanged on platforms that
// translate line ends.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(BRISEL_SERVER_TEST_DATA) + "/office/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The main part is found through this relationship and not by a fixed path, which lets a test
// point it at a workbook or at a part that is absent.
std::string package_rels(const std::string& main_part) {
  return R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target=")" +
         main_part + R"("/></Relationships>)";
}

// The prefixes w, r and a are declared on the root, so a body passed in may use them without
// declaring them again. The body is inserted as it is, which allows malformed XML on purpose.
std::string document_xml(const std::string& body) {
  return R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
         R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><w:body>)" +
         body + "</w:body></w:document>";
}

// A package whose word/document.xml holds `body`, with the parts in `extra` beside it.
std::string word_package(const std::string& body, ZipEntries extra = {}) {
  // The main part has no relationships of its own here. A test that refers to pictures or notes
  // passes word/_rels/document.xml.rels in `extra`.
  ZipEntries entries{{"_rels/.rels", package_rels("word/document.xml")}, {"word/document.xml", document_xml(body)}};
  entries.insert(entries.end(), extra.begin(), extra.end());
  return make_zip(entries);
}

// Targets in these rows are relative to the folder of the main part: "media/big.png" means
// word/media/big.png.
std::string document_rels(const std::string& rows) {
  return R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" + rows +
         "</Relationships>";
}

// The expected texts fix the layout as well as the words: short table rows are padded to the full
// width, a break inside a cell becomes <br>, a pipe is escaped, and notes, headers and comments
// follow the body under headings of their own.
TEST(DocxReader, ReadsFixturesIntoMarkdown) {
  struct Case {
    const char* file;
    const char* markdown;
  } cases[] = {
      {"docx-body.docx",
       "# Lease agreement\n\n"
       "## Parties\n\n"
       "# Chapter one\n\n"
       "Plain body text\n\n"
       "Jean Dupont tab\\\nnext line\n\n"
       "Saint-Denis, contract\n\n"
       "\\*not emphasis\\* and 1. not a list\n\n"
       "Write to Marie Curie.\n\n"
       "Client: Paul Martin\n\n"
       "Page 7 of 9\n\n"
       "Signed by Anne today moved\n\n"
       "Before the box\n\n"
       "Boxed note\n\n"
       "- Bullet one\n"
       "  1. Numbered under bullet\n"
       "- Styled bullet\n"
       "1. First step\n"
       "  - Deep bullet\n"
       "- Overridden to bullet\n"
       "- Bullet of a list style\n"},
      {"docx-tables.docx",
       "Before\n\n"
       "| Name | City \\| zip | Note |\n"
       "| --- | --- | --- |\n"
       "| Jean Dupont | Lyon<br>69001 |  |\n"
       "|  | inner a inner b<br>inner c |  |\n"
       "|  | after gap |  |\n"
       "| row in control |  |  |\n\n"
       "![](brisel-image://img-1)\n\n"
       "After\n"},
      {"docx-notes.docx",
       "Logo:\n\n![](brisel-image://img-1)\n\nend\n\n"
       "![](brisel-image://img-2)\n\n"
       "![](brisel-image://img-1)\n\n"
       "See note\n\n"
       "## Headers and footers\n\n"
       "Cabinet Martin\n\n![](brisel-image://img-1)\n\nConfidential\n\n"
       "## Footnotes\n\nBorn in Nantes.\n\n"
       "## Endnotes\n\nSource: registry\n\n"
       "## Comments\n\nCheck the address\n"},
      // As LibreOffice saves it: its own styles, numbering definitions and drawing markup.
      {"docx-libreoffice.docx",
       "# Attestation\n\n"
       "Je soussign\u00e9e Marie Curie, n\u00e9e le 7 novembre 1867, demeurant 12 rue des Lilas.\n\n"
       "## Pi\u00e8ces\n\n"
       "- Passeport\n"
       "  - copie certifi\u00e9e\n"
       "- Facture\n"
       "1. Premier\n"
       "1. Second\n\n"
       "| Nom | Ville |\n| --- | --- |\n| Pierre Curie | Paris |\n| Fin |  |\n\n"
       "![](brisel-image://img-1)\n\n"
       "Fait \u00e0 Paris.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = fixture(c.file);
    // Without this check a missing fixture would show up as a misleading "not a Word document"
    // error.
    ASSERT_FALSE(bytes.empty());
    auto converted = to_markdown(c.file, bytes);
    ASSERT_TRUE(converted) << converted.error();
    EXPECT_EQ(converted->markdown, c.markdown);
    // The encoding stays empty for a Word file, unlike the text formats, where it is needed to
    // write the export.
    EXPECT_EQ(converted->encoding, "");
    // Reading the same bytes a second time, without going through the file name, must give the
    // same Markdown, so picture ids and list numbers may not carry over from an earlier call.
    auto again = read_docx(bytes);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->markdown, converted->markdown);
  }
}

TEST(DocxReader, ListsEachPngOrJpegPictureOnceInDocumentOrder) {
  auto converted = read_docx(fixture("docx-notes.docx"));
  ASSERT_TRUE(converted) << converted.error();
  // The EMF is left out; the PNG used in the body twice and in the header is listed once.
  ASSERT_EQ(converted->pictures.size(), 2u);
  // Ids follow first use: the PNG comes first in the body and becomes img-1, and its later uses
  // point to the same id. The JPEG is therefore img-2, although another use of the PNG comes after
  // it.
  const Picture& png = converted->pictures[0];
  EXPECT_EQ(png.id, "img-1");
  EXPECT_EQ(png.media_type, "image/png");
  // The path is given from the root of the package, not relative to word/ as in the relationship.
  EXPECT_EQ(png.source_part, "word/media/image1.png");
  EXPECT_TRUE(png.bytes.starts_with(kPng));
  EXPECT_FALSE(png.is_page_flip);
  const Picture& jpeg = converted->pictures[1];
  EXPECT_EQ(jpeg.id, "img-2");
  EXPECT_EQ(jpeg.media_type, "image/jpeg");
  EXPECT_EQ(jpeg.source_part, "word/media/image2.jpeg");
}

TEST(DocxReader, KeepsTextReadableAtTheEdgesOfMarkdown) {
  // Level 3 of a list whose definition is nowhere in the package. The item still has to appear, at
  // the top level, because an item indented that far with no parent would be read as code in
  // Markdown.
  const std::string numbered = R"(<w:pPr><w:numPr><w:ilvl w:val="3"/><w:numId w:val="5"/></w:numPr></w:pPr>)";
  struct Case {
    const char* name;
    std::string body;
    const char* markdown;
  } cases[] = {
      {"a heading's closing hashes stay text",
       R"(<w:p><w:pPr><w:pStyle w:val="Heading3"/></w:pPr><w:r><w:t>Issue #</w:t></w:r></w:p>)", "### Issue \\#\n"},
      {"a line break in a heading is a space",
       R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Part</w:t><w:br/><w:t>one</w:t></w:r></w:p>)",
       "# Part one\n"},
      {"leading tabs and blanks do not make code",
       R"(<w:p><w:r><w:tab/><w:tab/><w:t xml:space="preserve">    indented</w:t></w:r></w:p>)", "indented\n"},
      {"breaks at a paragraph's ends show nothing",
       R"(<w:p><w:r><w:br/><w:t>only</w:t><w:br/><w:cr/></w:r></w:p>)", "only\n"},
      {"a list item's next line stays in it; without numbering.xml it is numbered; it starts at the top level",
       "<w:p>" + numbered + R"(<w:r><w:t>first</w:t><w:br/><w:t>- second</w:t></w:r></w:p>)",
       "1. first\\\n   \\- second\n"},
      {"a field's instruction is hidden across paragraphs, its result shown",
       R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>TOC \o</w:instrText></w:r>)"
       R"(<w:r><w:t>not shown</w:t></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>Entry 1</w:t></w:r></w:p>)"
       R"(<w:p><w:r><w:t>Entry 2</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r><w:r><w:t xml:space="preserve"> after</w:t></w:r></w:p>)",
       "Entry 1\n\nEntry 2 after\n"},
      {"a picture missing from the package and an empty paragraph leave no trace",
       R"(<w:p><w:r><w:drawing><a:blip r:embed="rIdNowhere"/></w:drawing></w:r></w:p><w:p/>)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No relationships are added, so the id rIdNowhere cannot be resolved and the picture case
    // yields no link at all.
    auto converted = read_docx(word_package(c.body));
    ASSERT_TRUE(converted) << converted.error();
    EXPECT_EQ(converted->markdown, c.markdown);
  }
}

// Short names keep the part under the size where the compression ratio is checked, so that the
// nesting itself is what gets refused.
std::string nested_body(std::size_t depth) {
  // Each element is closed again, so the XML is well formed and the depth is its one defect. At
  // 100,000 levels this makes 700,000 bytes.
  std::string xml;
  for (std::size_t i = 0; i < depth; ++i) xml += "<x>";
  for (std::size_t i = 0; i < depth; ++i) xml += "</x>";
  return xml;
}

std::string random_bytes(std::size_t size) {
  // The fixed seed gives the same bytes on each run. Random bytes hardly compress, so a large
  // picture made of them is refused for its size and not for its compression ratio.
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

TEST(DocxReader, RefusesDamagedAndHostileFilesWithAClearError) {
  const std::string picture_rels = document_rels(
      R"(<Relationship Id="rIdBig" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/big.png"/>)");
  const std::string footnote_rels = document_rels(
      R"(<Relationship Id="rIdNotes" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes" Target="footnotes.xml"/>)");
  std::string wide_rows;
  // The 200 rows are short in the file but would be padded to 200 × 9999 = 1,999,800 cells, so the
  // table has to be refused before it is laid out.
  for (int i = 0; i < 200; ++i) wide_rows += R"(<w:tr><w:tc><w:tcPr><w:gridSpan w:val="9999"/></w:tcPr></w:tc></w:tr>)";
  // Cut in half below, this package loses the directory that a ZIP archive keeps at its end.
  const std::string valid = word_package("<w:p><w:r><w:t>text</w:t></w:r></w:p>");

  // Each package has one defect, so the message shows which check caught it. The sizes are chosen
  // to cross a limit: the picture is its 8-byte signature plus 20 MiB and one byte, and 8 MiB of
  // blanks shrink to a few kilobytes. The field without an end is an error because its hidden
  // state would otherwise swallow the name in the next paragraph.
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"plain text", "Dear Sir, this is not a document", "the file is not a Word document (.docx)"},
      {"an older .doc file", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(512, '\0'),
       "the file is not a Word document in the .docx format: it is an older .doc file"},
      {"a cut ZIP archive", valid.substr(0, valid.size() / 2), "the document is damaged: the file is not a valid Office document"},
      {"a ZIP without package relationships", make_zip({{"word/document.xml", document_xml("")}}),
       "the file is not a Word document: the document has no package relationships"},
      {"no main part", make_zip({{"_rels/.rels", package_rels("word/document.xml")}}),
       "the file is not a Word document: the document's main part is missing"},
      {"a workbook under a .docx name",
       make_zip({{"_rels/.rels", package_rels("xl/workbook.xml")}, {"xl/workbook.xml", "<workbook/>"}}),
       "the file is not a Word document (its main part is a \"workbook\")"},
      {"a main part without a body",
       make_zip({{"_rels/.rels", package_rels("word/document.xml")}, {"word/document.xml", "<w:document xmlns:w=\"w\"/>"}}),
       "the document is damaged: the part \"word/document.xml\" has no body"},
      {"malformed XML", word_package("<w:p><w:r><w:t>open</w:r></w:p>"),
       "the document is damaged: the part \"word/document.xml\" is not well-formed XML"},
      {"a body nested 100,000 levels deep", word_package(nested_body(100'000)),
       "the document is damaged: the part \"word/document.xml\" is nested more than 256 levels deep"},
      {"a ZIP bomb", word_package("", {{"word/_rels/document.xml.rels", footnote_rels},
                                        {"word/footnotes.xml", std::string(std::size_t{8} << 20, ' ')}}),
       "the document is damaged: the part \"word/footnotes.xml\" is compressed beyond reason"},
      {"an entry climbing out of the archive", word_package("", {{"word/../../evil.xml", "x"}}),
       "the document is damaged: the archive has an entry outside its folder"},
      {"malformed footnotes, no partial result",
       word_package("<w:p><w:r><w:t>body</w:t></w:r></w:p>",
                    {{"word/_rels/document.xml.rels", footnote_rels}, {"word/footnotes.xml", "<w:footnotes><w:footnote>"}}),
       "the document is damaged: the part \"word/footnotes.xml\" is not well-formed XML"},
      {"a picture over 20 MiB",
       word_package(R"(<w:p><w:r><w:drawing><a:blip r:embed="rIdBig"/></w:drawing></w:r></w:p>)",
                    {{"word/_rels/document.xml.rels", picture_rels},
                     {"word/media/big.png", kPng + random_bytes((std::size_t{20} << 20) + 1)}}),
       "the picture \"word/media/big.png\" is too large (over 20 MiB)"},
      {"a field whose instruction never ends would hide the rest",
       word_package(R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/><w:instrText>REF x</w:instrText></w:r></w:p>)"
                    R"(<w:p><w:r><w:t>Jean Dupont</w:t></w:r></w:p>)"),
       "the document is damaged: a field in \"word/document.xml\" has no end"},
      {"text that is not UTF-8", word_package("<w:p><w:r><w:t>H\xE9l\xE8ne</w:t></w:r></w:p>"),
       "the document is damaged: the part \"word/document.xml\" is not valid UTF-8"},
      {"a table padded beyond reason", word_package("<w:tbl>" + wide_rows + "</w:tbl>"),
       "the document is damaged: a table has 200 rows of 9999 columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto converted = read_docx(c.bytes);
    // If a broken file is accepted after all, the Markdown it gave is printed. Text from a
    // readable body must not come back when another part, such as the footnotes, is malformed.
    ASSERT_FALSE(converted) << converted->markdown;
    // The start of the message is compared, which leaves room for details after it.
    EXPECT_TRUE(converted.error().starts_with(c.error)) << converted.error();
  }
}

}  // namespace
}  // namespace brisel::formats
