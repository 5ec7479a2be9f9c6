#include "formats/pdf_reader.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "formats/pdf_paragraphs.hpp"
#include "pictures/picture_info.hpp"
#include "pictures/pix.hpp"

// Fontconfig, which poppler asks for the fonts a PDF names without embedding them, keeps its
// configuration for the life of the process: not a leak of ours for the sanitizer build to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace brisel::formats {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream file(std::string(BRISEL_SERVER_TEST_DATA) + "/office/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  EXPECT_FALSE(bytes.str().empty()) << name;
  return bytes.str();
}

// A PDF of `pages` empty pages, with a correct cross-reference table.
std::string blank_pdf(int pages) {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<</Type/Catalog/Pages 2 0 R>>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(i + 3) + " 0 R ";
  object("<</Type/Pages/Count " + std::to_string(pages) + "/Kids[" + kids + "]>>");
  for (int i = 0; i < pages; ++i) object("<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>");
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    std::string number = std::to_string(offset);
    out += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  out += "trailer\n<</Size " + std::to_string(offsets.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

TEST(PdfReader, ReadsEachPageAsParagraphsOrAsAPicture) {
  struct Case {
    const char* file;
    const char* markdown;
    std::vector<std::string> pictures;
  };
  const Case cases[] = {
      // A heading and paragraphs apart, lines of a paragraph joined, a hyphenated line end joined,
      // Markdown characters escaped, nothing between the pages but a blank line.
      {"pdf-text.pdf",
       "Contrat de bail\n\n"
       "Entre Jean Dupont, demeurant 3 rue des Lilas, et Marie Curie, ci-dessous nommée la bailleresse, est "
       "conclu un example de contrat \\*important\\* pour 1 200 euros.\n\n"
       "1\\. Le loyer est payable le 5 de chaque mois.\n\n"
       "Fait à Paris, le 3 mars 2024, en deux exemplaires.",
       {}},
      // A page with ink and no text layer is drawn; the next page keeps its text.
      {"pdf-scan.pdf", "![](brisel-image://page-1)\n\nAnnexe au contrat de bail, page deux.", {"page-1"}},
      // A text layer of private-use characters is unusable: the page is drawn.
      {"pdf-garbled.pdf", "![](brisel-image://page-1)", {"page-1"}},
      // Few letters but nothing drawn beyond them: a short title page stays text.
      {"pdf-short.pdf", "Annexe B", {}},
      {"pdf-blank.pdf", "", {}},
  };
  for (const Case& c : cases) {
    auto converted = read_pdf(fixture(c.file));
    ASSERT_TRUE(converted.ok()) << c.file << ": " << converted.error();
    EXPECT_EQ(converted->markdown, c.markdown) << c.file;
    EXPECT_EQ(converted->encoding, "") << c.file;
    ASSERT_EQ(converted->pictures.size(), c.pictures.size()) << c.file;
    for (std::size_t i = 0; i < c.pictures.size(); ++i) {
      const Picture& picture = converted->pictures[i];
      EXPECT_EQ(picture.id, c.pictures[i]) << c.file;
      EXPECT_EQ(picture.media_type, "image/png") << c.file;
      EXPECT_TRUE(picture.is_page_flip) << c.file;
      EXPECT_EQ(picture.source_part, "") << c.file;
      // An A4 page at 150 dpi.
      auto size = pictures::picture_size(picture.bytes);
      ASSERT_TRUE(size.ok()) << c.file << ": " << size.error();
      EXPECT_NEAR(size->width, 1240, 2) << c.file;
      EXPECT_NEAR(size->height, 1754, 2) << c.file;
    }
  }
}

// The scanned page's drawing shows the black block where the page has it (100 to 400 pt across,
// 142 to 342 pt down), upright; the same file gives the same bytes every time.
TEST(PdfReader, APageDrawnAsAPictureShowsThePageAndIsTheSameEveryTime) {
  const std::string bytes = fixture("pdf-scan.pdf");
  auto first = read_pdf(bytes);
  auto second = read_pdf(bytes);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->markdown, second->markdown);
  ASSERT_EQ(first->pictures.size(), 1u);
  EXPECT_EQ(first->pictures[0].bytes, second->pictures[0].bytes);

  const std::string& png = first->pictures[0].bytes;
  pictures::PixPtr pix(pixReadMem(reinterpret_cast<const l_uint8*>(png.data()), png.size()));
  ASSERT_TRUE(pix);
  const double scale = 150.0 / 72;
  auto grey = [&](double x_pt, double y_pt) {
    l_uint32 value = 0;
    pixGetPixel(pix.get(), static_cast<int>(x_pt * scale), static_cast<int>(y_pt * scale), &value);
    return value >> 8;  // RGB
  };
  EXPECT_EQ(grey(250, 242), 0u);         // inside the block
  EXPECT_EQ(grey(50, 50), 0xFFFFFFu);    // the margin
  EXPECT_EQ(grey(250, 600), 0xFFFFFFu);  // below the block
}

TEST(PdfReader, LimitsPagesAndTheSizeOfDrawnPages) {
  EXPECT_EQ(read_pdf(blank_pdf(2001)).error(), "the PDF has too many pages (2001, at most 2000)");
  const std::string three = fixture("pdf-blank.pdf");
  EXPECT_EQ(read_pdf(three, PdfLimits{.max_pages = 2}).error(), "the PDF has too many pages (3, at most 2)");
  EXPECT_TRUE(read_pdf(three, PdfLimits{.max_pages = 3}).ok());

  // A page that would be drawn larger than the cap is drawn at a lower resolution instead.
  auto capped = read_pdf(fixture("pdf-scan.pdf"), PdfLimits{.max_side = 500});
  ASSERT_TRUE(capped.ok()) << capped.error();
  ASSERT_EQ(capped->pictures.size(), 1u);
  auto size = pictures::picture_size(capped->pictures[0].bytes);
  ASSERT_TRUE(size.ok());
  EXPECT_LE(size->height, 500);
  EXPECT_GE(size->height, 490);
  EXPECT_NEAR(size->width, 500.0 * 595 / 842, 2);
}

TEST(PdfReader, DamagedOrProtectedFilesFailWithAClearText) {
  const std::string text = fixture("pdf-text.pdf");
  const std::string damaged = "the PDF is damaged or not a PDF";
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"protected", fixture("pdf-encrypted.pdf"), "the PDF is protected by a password"},
      {"empty", "", damaged},
      {"not a PDF", "Jean Dupont, 3 rue des Lilas", damaged},
      {"a ZIP renamed", std::string("PK\x03\x04", 4) + std::string(200, '\0'), damaged},
      {"truncated", text.substr(0, text.size() / 2), damaged},
      // An update appended to a whole file, cut short: poppler would rebuild the earlier version
      // and present it as the document.
      {"truncated update", text + "8 0 obj\n<</Length 3000>>\nstream\n" + std::string(2000, 'x'), damaged},
      {"header and end only", "%PDF-1.4\n%%EOF\n", damaged},
      {"no pages", "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n2 0 obj\n<</Type/Pages/Count 0/Kids[]>>\n"
                   "endobj\ntrailer\n<</Root 1 0 R>>\n%%EOF\n",
       damaged},
  };
  for (const Case& c : cases) {
    auto converted = read_pdf(c.bytes);
    ASSERT_FALSE(converted.ok()) << c.name;
    EXPECT_EQ(converted.error(), c.message) << c.name;
  }
  EXPECT_EQ(to_markdown("Contrat.PDF", fixture("pdf-encrypted.pdf")).error(), "the PDF is protected by a password");
}

PdfWord word(std::string text, double x, double y, double h = 12, bool space_after = true) {
  const double width = 8.0 * static_cast<double>(text.size()) * h / 12;  // 8 pt a byte at 12 pt
  return PdfWord{std::move(text), x, y, width, h, space_after};
}

TEST(PdfParagraphs, LinesBecomeParagraphsByTheirGaps) {
  struct Case {
    const char* name;
    std::vector<PdfWord> words;
    std::vector<std::string> paragraphs;
  };
  const Case cases[] = {
      {"lines close together, then a wide gap",
       {word("Le", 72, 100), word("bail", 100, 100), word("est", 72, 114), word("signé.", 72, 150)},
       {"Le bail est", "signé."}},
      {"a word broken at a line end",
       {word("un", 72, 100), word("exam-", 100, 100), word("ple", 72, 114)},
       {"un example"}},
      {"a compound name keeps its hyphen",
       {word("Saint-", 72, 100), word("Étienne", 72, 114)},
       {"Saint-Étienne"}},
      {"a dash is no hyphenation",
       {word("bail", 72, 100), word("-", 110, 100), word("clause", 72, 114)},
       {"bail - clause"}},
      {"accented lower case continues the word",
       {word("convention", 72, 100), word("rédi-", 160, 100), word("gée", 72, 114)},
       {"convention rédigée"}},
      {"a larger line is a heading of its own",
       {word("Titre", 72, 80, 20), word("Texte", 72, 102)},
       {"Titre", "Texte"}},
      {"a second column starts higher up",
       {word("gauche", 72, 100), word("fin", 72, 114), word("droite", 320, 100)},
       {"gauche fin", "droite"}},
      {"words without a marked space but a gap, and glued pieces",
       {word("Jean", 72, 100, 12, false), word("Dupont", 130, 100, 12, false), word("e", 178, 100, 12, false)},
       {"Jean Duponte"}},
  };
  for (const Case& c : cases) EXPECT_EQ(paragraphs_of(c.words), c.paragraphs) << c.name;
}

}  // namespace
}  // namespace brisel::formats
