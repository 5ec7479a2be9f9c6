/*
 * Checks how a file name leads to the reader and writer for its format, and what a caller gets
 * back. An upload goes through to_markdown, a name in the Markdown is replaced, and write_original
 * builds the export from the file name, the stored bytes, the encoding found on reading and the
 * changed Markdown. PDF and picture exports draw on redacted pictures handed over beside the
 * Markdown. Failures come back as messages, which are compared word for word.
 */
#include "formats/document_format.hpp"

#include <gtest/gtest.h>

#include "pictures/png.hpp"

namespace brisel::formats {
namespace {

// The last extension decides, whatever its case: archive.tar.gz counts as .gz, a dot in a folder
// name plays no part, and a bare "txt" has no extension.
TEST(DocumentFormat, FormatComesFromTheExtension) {
  EXPECT_EQ(format_of("Lettre.TXT"), Format::Text);
  EXPECT_EQ(format_of("notes.markdown"), Format::Markdown);
  EXPECT_EQ(format_of("dir.v2/page.HtM"), Format::Html);
  EXPECT_EQ(format_of("scan.JPEG"), Format::Image);
  EXPECT_EQ(format_of("archive.tar.gz"), Format::Unknown);
  EXPECT_EQ(format_of("txt"), Format::Unknown);
  EXPECT_EQ(format_name(format_of("a.csv")), "csv");
}

TEST(DocumentFormat, UnreadFormatsFailWithAClearMessage) {
  struct Case {
    const char* filename;
    const char* read_message;    // null: the format is read (its own reader's tests cover it)
    const char* export_message;  // null: written from the Markdown alone
  };
  // The content is the single letter "x", which is not valid in these formats, so reading must
  // fail for each row, even where no message is compared.
  const Case cases[] = {
      {"contrat.pdf", nullptr, nullptr},
      // The Office writers need the pseudonyms of the document.
      {"contrat.docx", nullptr, "the pseudonyms of the document are missing"},
      {"comptes.xlsx", nullptr, "the pseudonyms of the document are missing"},
      {"slides.pptx", nullptr, "the pseudonyms of the document are missing"},
      // An older Word file goes to the Word reader, which says what it is not.
      {"vieux.doc", "the file is not a Word document (.docx)", "the pseudonyms of the document are missing"},
      // A picture goes to the picture reader, which says what it is not.
      // Nor is a picture upload exported without its redacted picture.
      {"photo.png", "the picture is not a PNG or JPEG image", "the picture of the document is missing"},
      {"photo.Jpg", "the picture is not a PNG or JPEG image", "the picture of the document is missing"},
      {"data.xyz", "Unsupported file type: .xyz", "Unsupported file type: .xyz"},
      {"README", "Unsupported file type", "Unsupported file type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    auto converted = to_markdown(c.filename, "x");
    ASSERT_FALSE(converted.ok());
    if (c.read_message != nullptr) {
      EXPECT_EQ(converted.error(), c.read_message);
    }
    // The fields are the file name, the stored bytes, the encoding and the Markdown. No pseudonyms
    // or drawn pictures are given, and that is what the Office and picture writers report.
    auto exported = write_original({c.filename, "x", "UTF-8", "x"});
    if (c.export_message == nullptr) {
      EXPECT_TRUE(exported.ok()) << exported.error();
    } else {
      ASSERT_FALSE(exported.ok());
      EXPECT_EQ(exported.error(), c.export_message);
    }
  }
  // The length is passed because a plain literal would end at the NUL byte, leaving just "a",
  // which is text.
  EXPECT_EQ(to_markdown("a.txt", std::string("a\0b", 3)).error(), "The file is not text");
}

// Upload, replace a name in the Markdown as anonymization does, export in the source's own format.
TEST(DocumentFormat, ExportGivesTheSourceFormatBackWithThePseudonym) {
  struct Case {
    const char* filename;
    std::string bytes;
    const char* exported;
    const char* extension;
    const char* media_type;
  };
  // The byte order mark is a literal of its own because D is a hexadecimal digit: written
  // together, \xBFD would be read as one escape. The third row has bytes that are not valid UTF-8,
  // so it is read and exported as windows-1252.
  const Case cases[] = {
      {"a.txt", "# Dupont *x*\r\n", "# PERSONNE_1 *x*\r\n", "txt", "text/plain; charset=utf-8"},
      {"a.txt", "\xEF\xBB\xBF" "Dupont", "\xEF\xBB\xBF" "PERSONNE_1", "txt", "text/plain; charset=utf-8"},
      {"a.txt", "Dupont \xE9t\xE9", "PERSONNE_1 \xE9t\xE9", "txt", "text/plain; charset=windows-1252"},
      {"a.md", "# Dupont\n\n*x*", "# PERSONNE_1\n\n*x*", "md", "text/markdown; charset=utf-8"},
      {"a.csv", "nom;x\nDupont;1\n", "nom;x\nPERSONNE_1;1\n", "csv", "text/csv; charset=utf-8"},
      {"a.HTML", "<title>Dupont</title><p>Dupont</p>",
       "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Document</title></head><body><p>PERSONNE_1</p>\n"
       "</body></html>",
       "html", "text/html; charset=utf-8"},
  };
  for (const Case& c : cases) {
    auto converted = to_markdown(c.filename, c.bytes);
    ASSERT_TRUE(converted.ok()) << converted.error();
    std::string markdown = converted->markdown;
    // Just the first "Dupont" is replaced. That is enough for the HTML row, because the title does
    // not reach the Markdown and the export carries the neutral title "Document" instead.
    markdown.replace(markdown.find("Dupont"), 6, "PERSONNE_1");
    auto exported = write_original({c.filename, c.bytes, converted->encoding, markdown});
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_EQ(exported->bytes, c.exported) << c.filename;
    EXPECT_EQ(exported->extension, c.extension);
    EXPECT_EQ(exported->media_type, c.media_type);
  }
}

// A PDF is drawn anew and a picture upload given back in its own format (in lower case), from the
// redacted pictures given.
TEST(DocumentFormat, DrawnExportsTakeTheirOwnExtensionAndType) {
  // Four pixels of 4 bytes each make two rows of 8 bytes, alternating opaque white and black.
  const std::uint32_t pixels[4] = {0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu};
  auto png = pictures::png_from_argb32(reinterpret_cast<const char*>(pixels), 2, 2, 8, 150);
  ASSERT_TRUE(png) << png.error();
  struct Case {
    const char* filename;
    const char* extension;
    const char* media_type;
    std::string signature;
  };
  // The drawn picture is a PNG in each row, so the JPEG signature shows that it was encoded again
  // to suit the file name.
  const Case cases[] = {
      {"scan.pdf", "pdf", "application/pdf", "%PDF-"},
      {"scan.PNG", "png", "image/png", "\x89PNG"},
      {"scan.jpeg", "jpeg", "image/jpeg", "\xFF\xD8\xFF"},
      {"scan.JPG", "jpg", "image/jpeg", "\xFF\xD8\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    EXPECT_EQ(original_extension(c.filename), c.extension);
    // The id in the Markdown link must match a key in drawn_pictures, since that is how the writer
    // finds the redacted picture.
    OriginalExport source{c.filename, "stored bytes", "", "![](brisel-image://img-1)"};
    source.drawn_pictures = {{"img-1", *png}};
    auto exported = write_original(source);
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(exported->extension, c.extension);
    EXPECT_EQ(exported->media_type, c.media_type);
    EXPECT_EQ(exported->bytes.rfind(c.signature, 0), 0u);
    // The stored upload still shows what was redacted, so none of its bytes may turn up in the
    // export.
    EXPECT_EQ(exported->bytes.find("stored bytes"), std::string::npos);
  }
}

TEST(DocumentFormat, Utf16TextComesBackAsUtf16) {
  // The length counts the mark's 2 bytes and 6 characters of 2 bytes each, 14 in all. Without it
  // the string would end at the first zero byte.
  std::string source("\xFF\xFE" "D\0u\0p\0o\0n\0t\0", 14);
  auto converted = to_markdown("a.txt", source);
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(converted->markdown, "Dupont");
  auto exported = write_original({"a.txt", source, converted->encoding, "X\\_1"});
  ASSERT_TRUE(exported.ok());
  // The Markdown escape before the underscore is gone, leaving three characters: 2 + 3 × 2 = 8
  // bytes. The literal is split before "1" because \01 would be read as one octal escape.
  EXPECT_EQ(exported->bytes, std::string("\xFF\xFE" "X\0_\0" "1\0", 8));
  EXPECT_EQ(exported->media_type, "text/plain; charset=utf-16");
}

}  // namespace
}  // namespace brisel::formats
