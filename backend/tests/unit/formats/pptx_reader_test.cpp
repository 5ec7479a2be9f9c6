#include "formats/pptx_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "formats/document_format.hpp"
#include "zip_fixture.hpp"

namespace brisel::formats {
namespace {

using testing::make_zip;

std::string office_fixture(const std::string& name) {
  std::ifstream file(std::string(BRISEL_SERVER_TEST_DATA) + "/office/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Slides in presentation order (not file order); titles as headings, a subtitle as a paragraph;
// body levels as nested items that never skip a level, an explicit "no bullet" as a paragraph, a line
// break inside an item; a text box's own bullet; a table with a merged cell; a group's members; the
// fallback of alternate content; pictures in place (the EMF left out, the picture shown twice listed
// once); a hidden slide; notes without the slide image or number.
constexpr const char* kDeckMarkdown =
    "## Slide 1\n\n"
    "### Case 2024-17\n\n"
    "Jeanne Dupont v. ACME\n\n"
    "## Slide 2\n\n"
    "### Parties & their counsel\n\n"
    "Claimant\n\n"
    "- Jeanne Dupont\\\n"
    "  12 rue des Lilas\n"
    "  - born 1980\n\n"
    "\\*no\\* bullet here\n\n"
    "- Respondent\n\n"
    "1\\. ACME SA\n\n"
    "- Ticked\n\n"
    "Free text\n\n"
    "## Slide 3 (hidden)\n\n"
    "### Evidence\n\n"
    "| Exhibit | Holder |\n"
    "| --- | --- |\n"
    "| Letter | Paul \\| Martin<br>Paris |\n"
    "| Merged across |  |\n\n"
    "Inside the group\n\n"
    "![](brisel-image://img-1)\n\n"
    "Fallback text\n\n"
    "![](brisel-image://img-2)\n\n"
    "### Notes\n\n"
    "Ask Paul Martin about the letter.\n\n"
    "- Check dates\n\n"
    "## Slide 4\n\n"
    "### Thank you\n\n"
    "![](brisel-image://img-1)\n";

// As LibreOffice writes a presentation: text boxes rather than placeholders, bullets with levels,
// notes in a text box of the notes page.
constexpr const char* kLibreOfficeMarkdown =
    "## Slide 1\n\n"
    "Hearing of Jeanne Dupont\n\n"
    "- Witness\n"
    "  - Paul Martin\n"
    "- Venue\n\n"
    "### Notes\n\n"
    "Call him first.\n\n"
    "## Slide 2\n\n"
    "| Date | Place |\n"
    "| --- | --- |\n"
    "| 3 May | Lyon |\n";

TEST(PptxReader, ReadsSlidesShapesAndNotesInOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"pptx-deck.pptx", kDeckMarkdown},
      {"pptx-libreoffice.pptx", kLibreOfficeMarkdown},
  };
  for (const auto& [fixture, markdown] : cases) {
    SCOPED_TRACE(fixture);
    const std::string bytes = office_fixture(fixture);
    ASSERT_FALSE(bytes.empty());
    auto converted = to_markdown("deck.PPTX", bytes);
    ASSERT_TRUE(converted) << converted.error();
    EXPECT_EQ(converted->markdown, markdown);
    EXPECT_EQ(converted->encoding, "");
    EXPECT_EQ(read_pptx(bytes)->markdown, converted->markdown);
  }
}

TEST(PptxReader, KeepsEachPictureOnceWithItsBytes) {
  auto converted = read_pptx(office_fixture("pptx-deck.pptx"));
  ASSERT_TRUE(converted) << converted.error();
  ASSERT_EQ(converted->pictures.size(), 2u);
  EXPECT_EQ(converted->pictures[0].id, "img-1");
  EXPECT_EQ(converted->pictures[0].source_part, "ppt/media/image1.png");
  EXPECT_EQ(converted->pictures[0].media_type, "image/png");
  EXPECT_TRUE(converted->pictures[0].bytes.starts_with("\x89PNG"));
  EXPECT_EQ(converted->pictures[1].id, "img-2");
  EXPECT_EQ(converted->pictures[1].source_part, "ppt/media/image3.jpeg");
  EXPECT_EQ(converted->pictures[1].media_type, "image/jpeg");
}

constexpr const char* kRootRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="ppt/presentation.xml"/>)"
    R"(</Relationships>)";

// A one-slide presentation whose slide part the case gives (nothing: the part is left out).
std::string presentation_with(const std::string& slide, const std::string& picture = "") {
  testing::ZipEntries entries = {
      {"_rels/.rels", kRootRels},
      {"ppt/presentation.xml", R"(<p:presentation xmlns:p="p" xmlns:r="r"><p:sldIdLst><p:sldId r:id="rId7"/></p:sldIdLst></p:presentation>)"},
      {"ppt/_rels/presentation.xml.rels",
       R"(<Relationships><Relationship Id="rId7" Type="x/slide" Target="slides/slide1.xml"/></Relationships>)"},
  };
  if (!slide.empty()) entries.emplace_back("ppt/slides/slide1.xml", slide);
  if (!picture.empty()) {
    entries.emplace_back("ppt/slides/_rels/slide1.xml.rels",
                         R"(<Relationships><Relationship Id="rIdP" Type="x/image" Target="../media/big.png"/></Relationships>)");
    entries.emplace_back("ppt/media/big.png", picture);
  }
  return make_zip(entries);
}

TEST(PptxReader, RefusesDamagedAndHostilePresentations) {
  // Bytes that do not compress, so that the size and not the ratio is what is refused.
  std::string huge_png = "\x89PNG\r\n\x1a\n";
  std::uint32_t noise = 1;
  while (huge_png.size() < (std::size_t{21} << 20)) {
    noise = noise * 1664525u + 1013904223u;
    huge_png += static_cast<char>(noise >> 24);
  }
  const std::string picture_slide =
      R"(<p:sld xmlns:p="p" xmlns:a="a" xmlns:r="r"><p:cSld><p:spTree><p:pic><p:blipFill><a:blip r:embed="rIdP"/>)"
      R"(</p:blipFill></p:pic></p:spTree></p:cSld></p:sld>)";
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;  // the whole text, or its start when not exact
    bool exact;
  };
  const Case cases[] = {
      {"not a ZIP archive", "%PDF-1.7\n", "the file is not a PowerPoint presentation (.pptx)", true},
      {"an old or encrypted presentation", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0", 12),
       "the file is not a PowerPoint presentation in the .pptx format: it is an older .ppt file or a "
       "password-protected document; save it as .pptx without a password and upload it again",
       true},
      {"a damaged ZIP archive", "PK\x03\x04 cut short",
       "the document is damaged: the file is not a valid Office document", false},
      {"no presentation part", make_zip({{"_rels/.rels", "<Relationships/>"}, {"ppt/presentation.xml", "<p/>"}}),
       "the file is not a PowerPoint presentation: it has no presentation part", true},
      {"a workbook renamed", make_zip({{"_rels/.rels", kRootRels}, {"ppt/presentation.xml", "<workbook/>"}}),
       "the file is not a PowerPoint presentation", true},
      {"a listed slide that is missing", presentation_with(""), "the document is damaged: slide 1 is missing", true},
      {"a slide that is not XML", presentation_with("<p:sld><p:cSld>"),
       "the document is damaged: the part \"ppt/slides/slide1.xml\" is not well-formed XML", false},
      {"slide text that is not UTF-8",
       presentation_with("<p:sld><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>H\xE9l\xE8ne</a:t></a:r></a:p>"
                         "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>"),
       "the document is damaged: the part \"ppt/slides/slide1.xml\" is not valid UTF-8", true},
      {"a slide part that is no slide", presentation_with("<p:notes/>"),
       "the document is damaged: slide 1 is not a slide", true},
      {"a ZIP bomb", presentation_with("<p:sld>" + std::string(std::size_t{3} << 20, ' ') + "</p:sld>"),
       "the document is damaged: the part \"ppt/slides/slide1.xml\" is compressed beyond reason (a ZIP bomb?)", true},
      {"a picture over 20 MiB", presentation_with(picture_slide, huge_png),
       "the picture \"ppt/media/big.png\" is too large (over 20 MiB)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto converted = read_pptx(c.bytes);
    ASSERT_FALSE(converted);
    if (c.exact) {
      EXPECT_EQ(converted.error(), c.error);
    } else {
      EXPECT_TRUE(converted.error().starts_with(c.error)) << converted.error();
    }
  }
}

}  // namespace
}  // namespace brisel::formats
