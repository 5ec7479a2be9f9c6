/*
 * Runs the rewriting of whole Office files from bytes to bytes and inspects the result both ways:
 * entry by entry as a package, and as Markdown through the matching reader. One rewrite takes a
 * replacer, a flag and a list of picture replacements. With the flag set, the copy also loses
 * authors and tracked changes; without it, only the text pairs are applied. Further tests cover
 * pictures, a workbook embedded in a document, and the exact error texts for unusable input.
 */
#include "formats/office_writer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/docx_reader.hpp"
#include "formats/office_package.hpp"
#include "formats/pptx_reader.hpp"
#include "formats/xlsx_reader.hpp"
#include "token_rule.hpp"
#include "zip_fixture.hpp"

namespace brisel::formats {
namespace {

// Binary mode matters because the files are archives and pictures, whose bytes must not go through
// newline translation.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(BRISEL_SERVER_TEST_DATA) + "/office/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<text::Replacement> names() {
  return {{"Jean Dupont", "PERSONNE_1"}, {"Jeanne Dupont", "PERSONNE_2"}, {"Paul Martin", "PERSONNE_3"},
          {"jean.dupont@exemple.fr", "EMAIL_1"}, {"paul.martin@exemple.fr", "EMAIL_2"}};
}

// Works on its own copy, so the caller's list is untouched. Turning the pairs round is only
// unambiguous because every pseudonym in the list is distinct.
std::vector<text::Replacement> reversed(std::vector<text::Replacement> pairs) {
  for (auto& pair : pairs) std::swap(pair.from, pair.to);
  return pairs;
}

// Every entry of the package, read back.
std::vector<std::pair<std::string, std::string>> entries(std::string_view bytes) {
  auto package = OfficePackage::open(bytes);
  EXPECT_TRUE(package.ok());
  std::vector<std::pair<std::string, std::string>> out;
  // The expectation above records a failure but does not stop, so this return keeps the loop from
  // using a package that was never opened.
  if (!package) return out;
  for (const auto& part : package->parts()) {
    auto content = package->read(part);
    EXPECT_TRUE(content.ok()) << part;
    if (content) out.emplace_back(part, *content);
  }
  return out;
}

// Anything other than Docx or Xlsx goes to the presentation reader, so a new format would need its
// own branch.
Result<Converted> read_back(Format format, std::string_view bytes) {
  return format == Format::Docx ? read_docx(bytes) : format == Format::Xlsx ? read_xlsx(bytes) : read_pptx(bytes);
}

// Anonymized, no entry holds a name, an author or deleted text; the reader finds the pseudonyms where
// the names stood, and the copy given back in clear reads as the original.
TEST(OfficeWriter, AnonymizedCopyKeepsNoPersonalDataAndComesBackInClear) {
  struct Case {
    const char* file;
    Format format;
    std::vector<std::string> expected_in_markdown;
  };
  const Case cases[] = {
      {"export-contract.docx", Format::Docx, {"Monsieur PERSONNE_1", "EMAIL_1", "accepte les conditions"}},
      {"export-sheet.xlsx", Format::Xlsx, {"Monsieur PERSONNE_1", "EMAIL_1"}},
      {"export-deck.pptx", Format::Pptx, {"Madame PERSONNE_2", "Monsieur PERSONNE_3", "EMAIL_2"}},
  };
  // The rewrite options hold the address of a replacer, so both replacers have to outlive the
  // calls that use them.
  const text::TokenReplacer pseudonyms(names(), testing::ascii_token);
  const text::TokenReplacer clear(reversed(names()), testing::ascii_token);
  // "Pierre Durand" and "Lefort" have no pair in the list, so replacement alone cannot remove
  // them. They disappear only if authors and deleted text are really dropped. The last two entries
  // are initials.
  const std::vector<std::string> leaks = {"Dupont", "Paul Martin", "paul.martin", "Pierre Durand", "Lefort", "JD", "PM"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string original = fixture(c.file);
    auto anonymized = rewrite_office(original, c.format, OfficeRewrite{&pseudonyms, true, {}});
    ASSERT_TRUE(anonymized.ok()) << anonymized.error();
    for (const auto& [part, content] : entries(*anonymized)) {
      EXPECT_FALSE(part.starts_with("docProps/thumbnail")) << part;
      EXPECT_EQ(content.find("thumbnail"), std::string::npos) << part << " still refers to the thumbnail";
      // Layouts, masters and themes are left out of the name search, but only after the thumbnail
      // checks, which apply to every entry.
      if (part.starts_with("ppt/slideLayouts") || part.starts_with("ppt/slideMasters") || part.starts_with("ppt/theme")) continue;
      // In quotes, a leak is a complete attribute value. Two-letter initials are looked for only
      // in this form, since they could turn up by chance inside other words; the loop below
      // searches for longer names anywhere.
      for (const auto& leak : leaks) EXPECT_EQ(content.find("\"" + leak + "\""), std::string::npos) << part << ": " << leak;
      for (const auto& leak : leaks) {
        if (leak.size() > 2) {
          EXPECT_EQ(content.find(leak), std::string::npos) << part << ": " << leak;
        }
      }
    }
    auto markdown = read_back(c.format, *anonymized);
    ASSERT_TRUE(markdown.ok()) << markdown.error();
    for (const auto& expected : c.expected_in_markdown)
      EXPECT_NE(markdown->markdown.find(expected), std::string::npos) << expected << " in\n" << markdown->markdown;

    // The flag is false here because the copy has already lost its authors and tracked changes,
    // and only the pseudonyms are left to turn back.
    auto back = rewrite_office(*anonymized, c.format, OfficeRewrite{&clear, false, {}});
    ASSERT_TRUE(back.ok()) << back.error();
    auto clear_markdown = read_back(c.format, *back);
    auto original_markdown = read_back(c.format, original);
    ASSERT_TRUE(clear_markdown.ok() && original_markdown.ok());
    // The comparison is made on Markdown and not on bytes, because the authors and the thumbnail
    // removed from the copy do not come back.
    EXPECT_EQ(clear_markdown->markdown, original_markdown->markdown);
  }
}

// Given back in clear, a file keeps its tracked changes and authors: only pseudonyms are replaced.
TEST(OfficeWriter, DeanonymizingLeavesChangesAndAuthors) {
  const text::TokenReplacer clear({{"PERSONNE_1", "Jean Dupont"}}, testing::ascii_token);
  const std::string contract = fixture("export-contract.docx");
  auto written = rewrite_office(contract, Format::Docx, OfficeRewrite{&clear, false, {}});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(entries(*written), entries(contract));  // no pseudonym in it: nothing changes
}

TEST(OfficeWriter, PicturesWithBoxesAreReplacedInTheirOwnKind) {
  const std::string png = fixture("picture-words.png");
  const std::string jpeg = fixture("picture-words.jpg");
  const std::string redacted = png;  // stands for the redacted PNG
  const std::string docx = testing::make_zip({
      {"_rels/.rels", R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
      {"word/document.xml", R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body/></w:document>)"},
      {"word/media/image1.jpeg", jpeg},
      {"word/media/image2.png", png},
      {"word/media/image3.png", fixture("picture-forged-50000.png")},
  });
  const text::TokenReplacer none({}, testing::ascii_token);
  // Each pair holds a picture's original bytes and its replacement, so parts are found by content
  // and not by name. The JPEG is deliberately paired with PNG data, which forces a conversion to
  // the kind of the part.
  auto written = rewrite_office(docx, Format::Docx, OfficeRewrite{&none, true, {{jpeg, redacted}, {png, redacted}}});
  ASSERT_TRUE(written.ok()) << written.error();
  auto parts = entries(*written);
  // The indexes below follow the order in which the entries were put into the archive: two XML
  // parts, then the JPEG, the PNG and the forged picture.
  ASSERT_EQ(parts.size(), 5u);
  // These three bytes open every JPEG file, so they show the kind of the stored picture whatever
  // its part is called.
  EXPECT_TRUE(parts[2].second.starts_with("\xFF\xD8\xFF")) << "the JPEG part stays JPEG";
  EXPECT_NE(parts[2].second, jpeg);
  EXPECT_EQ(parts[3].second, redacted);
  EXPECT_EQ(parts[4].second, fixture("picture-forged-50000.png"));  // no boxes: copied as it is
}

// The workbook behind a chart is a package of its own inside the document.
TEST(OfficeWriter, EmbeddedOfficeFilesAreRewrittenToo) {
  const std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
  const std::string docx = testing::make_zip({
      {"_rels/.rels", rels},
      {"word/document.xml", R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body/></w:document>)"},
      {"word/embeddings/Feuille.xlsx", fixture("export-sheet.xlsx")},
  });
  const text::TokenReplacer pseudonyms(names(), testing::ascii_token);
  auto written = rewrite_office(docx, Format::Docx, OfficeRewrite{&pseudonyms, true, {}});
  ASSERT_TRUE(written.ok()) << written.error();
  auto parts = entries(*written);
  ASSERT_EQ(parts.size(), 3u);
  // The embedded workbook is opened as a package in its own right. Searching the outer entry would
  // prove little, since its content is compressed.
  for (const auto& [part, content] : entries(parts[2].second)) EXPECT_EQ(content.find("Dupont"), std::string::npos) << part;
  auto sheet = read_xlsx(parts[2].second);
  ASSERT_TRUE(sheet.ok()) << sheet.error();
  EXPECT_NE(sheet->markdown.find("Monsieur PERSONNE_1"), std::string::npos) << sheet->markdown;
}

TEST(OfficeWriter, DamagedOrForeignFilesFailWithAClearText) {
  const std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
  struct Case {
    const char* name;
    std::string bytes;
    Format format;
    std::string error;
  };
  // The binary signature belongs to the container used by old Office files and by
  // password-protected new ones, hence a message naming both. In the broken header, "<w:hdr>"
  // takes 7 bytes and "<w:p>" 5, so the closing tag starts at byte 12 and its mismatched name at
  // 14. No relationship points to that header, yet it still has to parse.
  const Case cases[] = {
      {"plain text", "Bonjour", Format::Docx, "the file is not a Word document (.docx)"},
      {"an older binary file", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "xxxx", Format::Xlsx,
       "the file is not an Excel workbook in the .xlsx format: it is an older .xls file or a password-protected document; "
       "save it as .xlsx without a password and upload it again"},
      {"a workbook named .docx", fixture("export-sheet.xlsx"), Format::Docx,
       "the file is not a Word document (its main part is a \"workbook\")"},
      {"a broken part", testing::make_zip({{"_rels/.rels", rels},
                                           {"word/document.xml", R"(<w:document xmlns:w="x"><w:body/></w:document>)"},
                                           {"word/header1.xml", "<w:hdr><w:p></w:hdr>"}}),
       Format::Docx, "the document is damaged: the part \"word/header1.xml\" is not well-formed XML (Start-end tags mismatch at byte 14)"},
      {"a truncated archive", fixture("export-contract.docx").substr(0, 4000), Format::Docx, ""},
  };
  const text::TokenReplacer pseudonyms(names(), testing::ascii_token);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = rewrite_office(c.bytes, c.format, OfficeRewrite{&pseudonyms, true, {}});
    ASSERT_FALSE(written.ok());
    // An empty expected text means that only the start of the message is fixed, so the detail
    // after it may vary.
    if (c.error.empty()) {
      EXPECT_TRUE(written.error().starts_with("the document is damaged: ")) << written.error();
    } else {
      EXPECT_EQ(written.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace brisel::formats
