/*
 * Checks write_pdf by reading its output back with poppler and comparing page counts, text and
 * pictures with what the Markdown asked for. Most tests pass Markdown, a map from picture id to
 * picture bytes and a title to write_pdf, assert that a PDF came back, and give its bytes to open,
 * which collects the text page by page and counts the picture objects. The last two tests skip
 * that step: one expects an error, the other searches the raw PDF bytes. Inputs are built in code,
 * so no fixture files are needed.
 */
#include "formats/pdf_writer.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-page.h>

#include "pictures/jpeg.hpp"
#include "pictures/png.hpp"
#include "text/markdown.hpp"

namespace brisel::formats {
namespace {

// A grey picture of `width` × `height` pixels, as PNG.
std::string grey_png(int width, int height) {
  // The cast comes before the multiplication so that the product is computed as size_t, not int.
  // Each pixel is one 32-bit value, which is why the row stride passed below is 4 * width bytes.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFF808080u);
  auto png = pictures::png_from_argb32(reinterpret_cast<const char*>(pixels.data()), width, height, 4 * width, 150);
  EXPECT_TRUE(png) << png.error();
  // EXPECT_TRUE records a failure but lets the function go on, so a failed encoding has to return
  // something: an empty string.
  return png ? *png : std::string();
}

std::string utf8_of(const poppler::ustring& text) {
  poppler::byte_array bytes = text.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

// What open could read from a PDF. When the document did not load, `document` is null, `pages` is
// empty and `pictures` is 0, so tests check the pointer or the page count before they index
// `pages`.
struct Opened {
  std::unique_ptr<poppler::document> document;
  std::vector<std::string> pages;  // each page's text
  int pictures = 0;                // picture objects in the file

  std::string all_text() const {
    std::string out;
    for (const auto& page : pages) out += page + "\n";
    return out;
  }
};

// Loads the bytes and reads each page's text at once. ADD_FAILURE does not stop the calling test,
// hence the callers' own assertions on the result.
Opened open(const std::string& pdf) {
  Opened opened;
  // poppler works on the given buffer without copying it, so the string must outlive the returned
  // Opened. The tests ensure this by declaring `pdf` before `opened`, as locals are destroyed in
  // reverse order.
  opened.document.reset(poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  if (!opened.document) {
    ADD_FAILURE() << "the written PDF does not open";
    return opened;
  }
  for (int i = 0; i < opened.document->pages(); ++i) {
    std::unique_ptr<poppler::page> page(opened.document->create_page(i));
    // A page that cannot be created still adds an empty string, so that pages[i] stays the text of
    // page i.
    opened.pages.push_back(page ? utf8_of(page->text()) : std::string());
  }
  // Counts picture objects by searching the raw file for their dictionary entry, so it relies on
  // the writer leaving those dictionaries uncompressed and spelled with exactly this spacing.
  for (std::size_t at = pdf.find("/Subtype /Image"); at != std::string::npos; at = pdf.find("/Subtype /Image", at + 1))
    ++opened.pictures;
  return opened;
}

// Each of `words` found in `text`, one after the other.
void expect_in_order(const std::string& text, const std::vector<std::string>& words) {
  std::size_t from = 0;
  for (const auto& word : words) {
    const std::size_t at = text.find(word, from);
    ASSERT_NE(at, std::string::npos) << "\"" << word << "\" (in order) not in:\n" << text;
    // The next search starts behind this match, so a word listed twice must be drawn twice: the
    // list case needs a second "•" after "three". An ASSERT above leaves only this helper, not the
    // calling test.
    from = at + word.size();
  }
}

// Numbered words let a test look for a given place in the text: 1300 gives "Opening word0 …
// word1299 Closing".
std::string long_paragraph(int words) {
  std::string out = "Opening";
  for (int i = 0; i < words; ++i) out += " word" + std::to_string(i);
  return out + " Closing";
}

TEST(PdfWriter, DrawsTheMarkdownAsSelectableTextAndPictures) {
  const std::map<std::string, std::string> pictures{
      {"img-1", grey_png(300, 100)},
      {"page-2", grey_png(1240, 1754)},
  };
  struct Case {
    const char* name;
    std::string markdown;
    int pages;
    std::vector<std::string> words;  // in order, over all pages
    // Defaults to 0, so a row that omits it also checks that no picture was drawn.
    int pictures = 0;
  };
  // The id decides the layout: img-1 stands in the text flow, while page-2 takes a page of its
  // own, so Intro, picture and Outro make 3 pages. img-9 is not in the map, so its row expects the
  // text around it and no picture. Even empty Markdown gives one page.
  const Case cases[] = {
      {"headings and paragraphs", "# Contract\n\nBetween the parties.\n\n## Terms\n\nPayment is due.", 1,
       {"Contract", "Between the parties.", "Terms", "Payment is due."}},
      {"nested lists", "- one\n  - two\n    - three\n- four\n\n3. third\n4. fourth\n", 1,
       {"\u2022", "one", "\u25E6", "two", "\u25AA", "three", "\u2022", "four", "3.", "third", "4.", "fourth"}},
      {"a table", "| Name | City |\n| --- | --- |\n| Alice Martin | Paris |\n| Bob | Lyon<br>Rhône |\n", 1,
       {"Name", "City", "Alice Martin", "Paris", "Bob", "Lyon", "Rhône"}},
      {"emphasis, code and a quote", "Some *slanted* and **heavy** and `mono` text.\n\n> Quoted words\n", 1,
       {"Some slanted and heavy and mono text.", "Quoted words"}},
      {"markup characters as text", text::escape_markdown("<script>alert(1)</script> &amp; *stars* | pipe"), 1,
       {"<script>alert(1)</script> &amp; *stars* | pipe"}},
      {"a long paragraph goes on over pages", long_paragraph(1300), 3, {"Opening", "word700", "word1299", "Closing"}},
      {"a picture where it stands", "Before\n\n![](brisel-image://img-1)\n\nAfter", 1, {"Before", "After"}, 1},
      {"a picture used twice", "![](brisel-image://img-1)\n\n![](brisel-image://img-1)", 1, {}, 2},
      {"a page picture on a page of its own", "Intro\n\n![](brisel-image://page-2)\n\nOutro", 3, {"Intro", "Outro"}, 1},
      {"a picture not given is left out", "Text ![](brisel-image://img-9) more", 1, {"Text", "more"}, 0},
      {"an empty document", "", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = write_pdf(c.markdown, pictures, "");
    ASSERT_TRUE(pdf) << pdf.error();
    Opened opened = open(*pdf);
    ASSERT_TRUE(opened.document);
    EXPECT_EQ(opened.document->pages(), c.pages);
    expect_in_order(opened.all_text(), c.words);
    EXPECT_EQ(opened.pictures, c.pictures);
    // None of the inputs asks for a literal backslash, so one in the drawn text can only be a
    // Markdown escape that was not resolved.
    EXPECT_EQ(opened.all_text().find('\\'), std::string::npos) << "escapes shown as text";
  }
}

TEST(PdfWriter, APagePictureHasItsPageAloneAndTextPagesKeepTheirText) {
  auto pdf = write_pdf("Intro\n\n![](brisel-image://page-1)\n\nOutro", {{"page-1", grey_png(1240, 1754)}}, "");
  ASSERT_TRUE(pdf) << pdf.error();
  Opened opened = open(*pdf);
  ASSERT_EQ(opened.pages.size(), 3u);
  EXPECT_NE(opened.pages[0].find("Intro"), std::string::npos);
  // The picture's page may hold white space in poppler's text output, but nothing else; an empty
  // string passes too.
  EXPECT_EQ(opened.pages[1].find_first_not_of(" \n\f"), std::string::npos) << opened.pages[1];
  EXPECT_NE(opened.pages[2].find("Outro"), std::string::npos);
}

TEST(PdfWriter, AParagraphOverAPageBreakKeepsEveryLineOnce) {
  auto pdf = write_pdf(long_paragraph(1300), {}, "");
  ASSERT_TRUE(pdf) << pdf.error();
  Opened opened = open(*pdf);
  ASSERT_GE(opened.pages.size(), 2u);
  EXPECT_NE(opened.pages[0].find("Opening"), std::string::npos);
  EXPECT_NE(opened.pages.back().find("Closing"), std::string::npos);
  const std::string text = opened.all_text();
  // The trailing space keeps "word1 " from matching "word10" or "word1200", which would look like
  // a second drawing.
  for (const char* word : {"word1 ", "word600 ", "word1200 "}) {
    const std::size_t first = text.find(word);
    ASSERT_NE(first, std::string::npos) << word;
    EXPECT_EQ(text.find(word, first + 1), std::string::npos) << word << " drawn twice";
  }
}

// Layouts that could loop or lose text: each ends, and its last words are drawn.
TEST(PdfWriter, EndsOnLayoutsThatDoNotFitAPage) {
  // One table row whose only cell has 152 lines: "first", line0 to line149, and "last".
  std::string tall_cell = "| Head |\n| --- |\n| first";
  for (int i = 0; i < 150; ++i) tall_cell += "<br>line" + std::to_string(i);
  tall_cell += "<br>last |\n";
  // Header and separator grow together because a Markdown table needs as many separator cells as
  // header cells; otherwise the text would not be read as a table.
  std::string wide_table = "|";
  std::string separator = "|";
  for (int i = 0; i < 300; ++i) {
    wide_table += " c" + std::to_string(i) + " |";
    separator += " --- |";
  }
  std::string deep(400, '>');
  struct Case {
    const char* name;
    std::string markdown;
    std::map<std::string, std::string> pictures;
    // Stands at the end of the Markdown, so finding it shows that the writer got past the
    // difficult layout and did not drop the rest.
    std::string last_words;
  };
  const Case cases[] = {
      {"a picture 1 × 20000 pixels", "![](brisel-image://img-1)\n\nafter", {{"img-1", grey_png(1, 20000)}}, "after"},
      {"a picture 20000 × 1 pixels", "![](brisel-image://img-1)\n\nafter", {{"img-1", grey_png(20000, 1)}}, "after"},
      {"a table row taller than a page", tall_cell, {}, "last"},
      {"a header-only table", "| Only |\n| --- |\n\nafter", {}, "after"},
      {"a table of 300 columns", wide_table + "\n" + separator + "\n\nafter", {}, "after"},
      {"blocks nested 400 deep", deep + " deep words\n\nafter", {}, "after"},
      {"a word longer than a line", std::string(5000, 'x') + " after", {}, "after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = write_pdf(c.markdown, c.pictures, "");
    ASSERT_TRUE(pdf) << pdf.error();
    Opened opened = open(*pdf);
    ASSERT_TRUE(opened.document);
    EXPECT_NE(opened.all_text().find(c.last_words), std::string::npos);
  }
}

TEST(PdfWriter, WritesNoMetadataButTheTitleGiven) {
  // The empty title checks that no default is put in its place.
  for (const std::string title : {"", "contract_anonymized"}) {
    auto pdf = write_pdf("Text", {}, title);
    ASSERT_TRUE(pdf) << pdf.error();
    Opened opened = open(*pdf);
    ASSERT_TRUE(opened.document);
    for (const char* key : {"Author", "Subject", "Keywords", "Creator"})
      EXPECT_TRUE(opened.document->info_key(key).empty()) << key;
    EXPECT_EQ(utf8_of(opened.document->info_key("Title")), title);
    EXPECT_TRUE(opened.document->metadata().empty()) << "XMP";
  }
}

TEST(PdfWriter, ADamagedPictureIsAnErrorThatNamesIt) {
  auto pdf = write_pdf("![](brisel-image://img-1)", {{"img-1", "not a picture"}}, "");
  ASSERT_FALSE(pdf);
  // The message has to carry the id so that a user can tell which of several pictures is damaged.
  EXPECT_NE(pdf.error().find("img-1"), std::string::npos) << pdf.error();
}

TEST(PdfWriter, AJpegPictureGoesInAsItStands) {
  auto jpeg = pictures::jpeg_from_picture(grey_png(200, 100));
  ASSERT_TRUE(jpeg) << jpeg.error();
  auto pdf = write_pdf("![](brisel-image://img-1)", {{"img-1", *jpeg}}, "");
  ASSERT_TRUE(pdf) << pdf.error();
  EXPECT_NE(pdf->find("/DCTDecode"), std::string::npos);
  // Finding the whole JPEG as one unbroken run of bytes shows that it was neither encoded again
  // nor wrapped in a further compression filter.
  EXPECT_NE(pdf->find(*jpeg), std::string::npos);
}

}  // namespace
}  // namespace brisel::formats
