// Export "original" of the files drawn anew: a PDF rebuilt from its anonymized content (its text as
// text, its pages shown as pictures as their redacted picture), and uploaded pictures redacted in
// their own format.
#include <leptonica/allheaders.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <poppler-document.h>

#include "pictures/ocr.hpp"
#include "pictures/pix.hpp"
#include "server_fixture.hpp"

namespace itest {
namespace {

using DrawnExportTest = ServerTest;

// Exports uploads in their own format and examines the resulting bytes with other tools. The PDF
// test takes the hidden texts and pseudonyms from the content route, then looks for them in the
// text given by pdftotext, in the metadata read by poppler and in the scanned page read by OCR.
// The picture test decodes the export and looks at each pixel inside the redacted boxes. The PDF
// test needs command-line tools, so it first asks whether they are on the path and is skipped when
// one is absent.
bool on_path(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// The command's standard output; empty when it fails.
std::string output_of(const std::string& command) {
  // The deleter, pclose, also waits for the command to end. Files that a command writes are
  // therefore complete once this function has returned, which the pdfimages call in the PDF test
  // relies on.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  // A count of 0 ends the loop. Appending by count, not as a C string, keeps output that contains
  // zero bytes whole.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The unnamed stream is closed at the end of the statement, so the bytes are on disk before a
  // tool opens the file. Binary mode keeps them unchanged.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The hidden rows' original texts and pseudonyms, from the document's text and its pictures.
struct Hidden {
  std::vector<std::string> originals;
  std::vector<std::string> pseudonyms;
};

// The two lists grow together, so the same index in both means the same span. Text spans come
// first, then those of the pictures, and a name found twice is listed twice.
Hidden hidden_of(const nlohmann::json& content) {
  Hidden hidden;
  auto add = [&](const nlohmann::json& span) {
    hidden.originals.push_back(span["original_text"]);
    hidden.pseudonyms.push_back(span["pseudonym"]);
  };
  for (const auto& span : content["spans"]) add(span);
  for (const auto& image : content["images"])
    for (const auto& span : image["pii_spans"]) add(span);
  return hidden;
}

TEST_F(DrawnExportTest, APdfIsRebuiltWithThePseudonymsAndNothingOfTheOriginal) {
  // A missing tool would give empty output, which would look like a failed export, so the test is
  // skipped instead.
  if (!on_path("pdftotext") || !on_path("pdfimages")) GTEST_SKIP() << "poppler-utils is not installed";
  const std::string session = server->create_session();
  auto ids = upload_settled(session, {{"Bail Dupont.pdf", office_fixture("pdf-export.pdf")}});
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_EQ(status_of(ids[0])["status"], "done") << status_of(ids[0]);
  const auto content = server->get("/api/documents/" + ids[0] + "/content").json();
  // These assertions fix what the fixture must yield: one picture, for page 2, with something
  // hidden in it. Without that, the OCR check at the end would pass and prove nothing.
  ASSERT_EQ(content["images"].size(), 1u) << content.dump();
  ASSERT_EQ(content["images"][0]["id"], "page-2");
  ASSERT_FALSE(content["images"][0]["pii_spans"].empty()) << "the scanned name is not found: " << content.dump();
  const Hidden hidden = hidden_of(content);
  ASSERT_NE(std::find(hidden.originals.begin(), hidden.originals.end(), "Jean Dupont"), hidden.originals.end())
      << content.dump();

  const std::string base = "/api/sessions/" + session;
  EXPECT_EQ(server->get(base + "/export-name?format=original&document_id=" + ids[0]).json()["filename"],
            "Bail Dupont_anonymized.pdf");
  HttpResponse exported = server->get(base + "/export?format=original&document_id=" + ids[0]);
  ASSERT_EQ(exported.status, 200) << exported.body;
  EXPECT_EQ(exported.header("Content-Type"), "application/pdf");
  const std::string& pdf = exported.body;
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);

  // Nothing of the original in the bytes (its metadata named the author), nor in the text.
  TempDir dir;
  write_file(dir.path() / "export.pdf", pdf);
  // The final "-" sends the text to standard output, where output_of collects it.
  const std::string text = output_of("pdftotext '" + (dir.path() / "export.pdf").string() + "' -");
  EXPECT_NE(text.find("Contrat de bail"), std::string::npos) << text;
  // The pseudonyms of the picture's spans are in this list too, so they must also occur in the
  // extracted text.
  for (const auto& pseudonym : hidden.pseudonyms) EXPECT_NE(text.find(pseudonym), std::string::npos) << pseudonym;
  // Text and raw bytes are both searched because each shows what the other can miss: metadata is
  // not part of the extracted text, and text in a compressed stream does not show in the bytes.
  for (const std::string original : {"Jean Dupont", "Dupont", "Bail Jean"}) {
    EXPECT_EQ(text.find(original), std::string::npos) << original;
    EXPECT_EQ(pdf.find(original), std::string::npos) << original;
  }
  for (const auto& original : hidden.originals) EXPECT_EQ(text.find(original), std::string::npos) << original;
  // Poppler reads from this buffer without copying it, so the response that holds the bytes must
  // outlive the document. It does, being declared earlier.
  std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  ASSERT_TRUE(document);
  EXPECT_EQ(document->pages(), 2);
  for (const char* key : {"Title", "Author", "Subject", "Keywords"}) EXPECT_TRUE(document->info_key(key).empty()) << key;

  // The scanned page is there as its picture, and OCR of it no longer reads the name.
  const std::string listed = output_of("pdfimages -list '" + (dir.path() / "export.pdf").string() + "'");
  // The list has one row per picture, starting with the page number right-aligned to four
  // characters, so this finds a row for page 2.
  EXPECT_NE(listed.find("\n   2 "), std::string::npos) << "no picture on page 2:\n" << listed;
  output_of("pdfimages -png '" + (dir.path() / "export.pdf").string() + "' '" + (dir.path() / "picture").string() + "'");
  // pdfimages numbers its files from 000, so this is the first picture of the whole PDF.
  const std::string page_picture = read_file(dir.path() / "picture-000.png");
  ASSERT_FALSE(page_picture.empty());
  auto words = brisel::pictures::read_words(page_picture);
  ASSERT_TRUE(words) << words.error();
  std::string read;
  for (const auto& word : *words) read += word.text + " ";
  // The year must still be readable. Otherwise a blank or garbled picture would pass the two
  // checks for the missing name.
  EXPECT_NE(read.find("2024"), std::string::npos) << "the picture does not read: " << read;
  EXPECT_EQ(read.find("Dupont"), std::string::npos) << read;
  EXPECT_EQ(read.find("Jean"), std::string::npos) << read;
}

TEST_F(DrawnExportTest, APictureUploadComesBackInItsOwnFormatWithItsBoxesBlack) {
  struct Case {
    const char* filename;
    const char* fixture;
    const char* export_name;
    const char* media_type;
    std::string signature;
    int darkest_allowed;  // JPEG is lossy: near black is black enough
  };
  // The upload's extension is put in lower case but not shortened: "photo.JPEG" gives ".jpeg", not
  // ".jpg". The last number is a grey level: PNG keeps pixels exactly, so its boxes must be 0,
  // while JPEG may stray up to 48 out of 255.
  const Case cases[] = {
      {"scan.png", "picture-words.png", "scan_anonymized.png", "image/png", "\x89PNG", 0},
      {"photo.JPEG", "picture-words.jpg", "photo_anonymized.jpeg", "image/jpeg", "\xFF\xD8\xFF", 48},
  };
  const std::string session = server->create_session();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    auto ids = upload_settled(session, {{c.filename, office_fixture(c.fixture)}});
    ASSERT_EQ(ids.size(), 1u);
    const auto content = server->get("/api/documents/" + ids[0] + "/content").json();
    ASSERT_EQ(content["images"].size(), 1u) << content.dump();
    const auto spans = content["images"][0]["pii_spans"];
    ASSERT_FALSE(spans.empty()) << content.dump();

    const std::string base = "/api/sessions/" + session;
    EXPECT_EQ(server->get(base + "/export-name?format=original&document_id=" + ids[0]).json()["filename"], c.export_name);
    HttpResponse exported = server->get(base + "/export?format=original&document_id=" + ids[0]);
    ASSERT_EQ(exported.status, 200) << exported.body;
    EXPECT_EQ(exported.header("Content-Type"), c.media_type);
    EXPECT_NE(exported.header("Content-Disposition").value_or("").find(c.export_name), std::string::npos);
    ASSERT_EQ(exported.body.rfind(c.signature, 0), 0u);

    auto decoded = brisel::pictures::decode_picture(exported.body);
    ASSERT_TRUE(decoded) << decoded.error();
    // At 8 bits each pixel is one grey value from 0 for black to 255 for white, so a single limit
    // works whatever the depth of the decoded picture.
    brisel::pictures::PixPtr grey(pixConvertTo8(decoded->get(), 0));
    // The boxes are in pixels of the picture the content route describes. In an export of another
    // width they would point at the wrong places.
    ASSERT_EQ(pixGetWidth(grey.get()), content["images"][0]["width"].get<int>());
    // The ranges are half-open: a box with x 10 and w 5 covers columns 10 to 14.
    for (const auto& span : spans)
      for (const auto& rect : span["rects"])
        for (int y = rect["y"].get<int>(); y < rect["y"].get<int>() + rect["h"].get<int>(); ++y)
          for (int x = rect["x"].get<int>(); x < rect["x"].get<int>() + rect["w"].get<int>(); ++x) {
            l_uint32 value = 255;
            pixGetPixel(grey.get(), x, y, &value);
            // An assertion, not an expectation, so the first bright pixel ends the test instead of
            // reporting thousands.
            ASSERT_LE(static_cast<int>(value), c.darkest_allowed) << "at " << x << "," << y << " of " << rect.dump();
          }
  }
}

}  // namespace
}  // namespace itest
