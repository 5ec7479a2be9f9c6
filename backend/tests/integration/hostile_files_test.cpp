// Hostile uploads through the service: each one ends as its own document in error with a clear
// message, and the service goes on answering and processing the documents beside it.
#include <string>
#include <vector>

#include "../unit/formats/zip_fixture.hpp"
#include "server_fixture.hpp"

namespace itest {
namespace {

using HostileFilesTest = ServerTest;
using brisel::formats::testing::make_zip;

// Builds malformed files in memory, uploads them in one request with an ordinary text, and checks
// that the bad ones fail while the text is processed. Three are Word packages, faulty by a huge
// run of blanks, by deep nesting or by an entry name that leads outside. The fourth is a PDF
// written by hand around a loop in its page tree. Results are matched to cases by position, so the
// cases must be uploaded first and the text last.
const char* kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A Word package whose main part is `document_xml`, with `extra` entries beside it.
std::string word_package(const std::string& document_xml, brisel::formats::testing::ZipEntries extra = {}) {
  // The content types and the root relationship lead a reader to word/document.xml. They are
  // correct in every package, so the fault under test is in the main part or in the extra entries.
  brisel::formats::testing::ZipEntries entries = {
      {"[Content_Types].xml",
       R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
       R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
      {"_rels/.rels",
       R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
      {"word/document.xml", document_xml},
  };
  entries.insert(entries.end(), extra.begin(), extra.end());
  return make_zip(entries);
}

// The inner XML is pasted in without escaping, so callers pass finished markup.
std::string body(const std::string& inner) {
  // The explicit std::string is needed: a literal and a const char* are both pointers and cannot
  // be joined with +.
  return std::string(R"(<?xml version="1.0"?><w:document xmlns:w=")") + kWordNamespace + R"("><w:body>)" + inner +
         "</w:body></w:document>";
}

// Kept under 1 MiB of XML: above that the compression-ratio check speaks first.
std::string nested(std::size_t depth) {
  // A level costs 11 bytes, 5 to open and 6 to close, so the 50,000 levels used below make 550,000
  // bytes. From about 95,300 levels the text would pass 1 MiB.
  std::string xml;
  for (std::size_t i = 0; i < depth; ++i) xml += "<w:p>";
  for (std::size_t i = 0; i < depth; ++i) xml += "</w:p>";
  return xml;
}

// A PDF whose page tree points back at itself: a reader that follows it blindly never ends.
std::string looping_pdf() {
  // Position i becomes object i + 1. Object 2 has object 3 as its only child, and object 3 has
  // object 2, so the descent never reaches a page.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, since the table must point at the first byte of "1 0
    // obj". The header line is 9 bytes long, so the first offset is 9.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The table also counts the free entry 0, so three objects give a size of 4, here and in the
  // trailer.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    // Table entries have a fixed length of 20 bytes, with the offset padded to ten digits: 9
    // becomes 0000000009. The blank before the line break is part of that length.
    std::string number = std::to_string(offset);
    pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

TEST_F(HostileFilesTest, EachFailsAloneWithAClearMessageAndTheServiceGoesOn) {
  const std::string session = server->create_session();
  struct Case {
    std::string filename;
    std::string bytes;
    std::string message;  // the start of the document's error message
  };
  // The first main part holds 8 MiB of blanks, which compress to almost nothing. The second goes
  // far beyond the 256 levels named in its message. In the third, one ".." undoes "word" and the
  // next climbs above the root.
  const Case cases[] = {
      {"bomb.docx", word_package(body("<w:p/>" + std::string(std::size_t{8} << 20, ' '))),
       "the document is damaged: the part \"word/document.xml\" is compressed beyond reason"},
      {"deep.docx", word_package(body(nested(50'000))),
       "the document is damaged: the part \"word/document.xml\" is nested more than 256 levels deep"},
      {"climbing.docx", word_package(body("<w:p/>"), {{"word/../../evil.xml", "x"}}),
       "the document is damaged: the archive has an entry outside its folder"},
      {"loop.pdf", looping_pdf(), "the PDF"},
  };
  std::vector<FilePart> files;
  for (const auto& c : cases) files.push_back({c.filename, c.bytes});
  files.push_back({"note.txt", "Rendez-vous avec Monsieur Jean Dupont demain.\n"});
  auto ids = upload_settled(session, files);
  ASSERT_EQ(ids.size(), files.size());
  // Runs over the cases, not the ids, because the last id belongs to the ordinary text.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto status = status_of(ids[i]);
    EXPECT_EQ(status["status"], "error") << cases[i].filename << ": " << status.dump();
    // A missing message reads as an empty string, which fails the "starts with" test instead of
    // throwing.
    EXPECT_EQ(status.value("error_message", "").rfind(cases[i].message, 0), 0u) << cases[i].filename << ": " << status.dump();
  }
  EXPECT_EQ(status_of(ids.back())["status"], "done");
  EXPECT_EQ(server->get("/health").status, 200);
}

}  // namespace
}  // namespace itest
