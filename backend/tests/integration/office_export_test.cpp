// Export "original" of Word, Excel and PowerPoint files and their way back through
// deanonymize-document: no original text left in any entry, LibreOffice opens the copy, and the copy
// given back in clear reads as the upload.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server_fixture.hpp"
#include "zip_reader.hpp"

namespace itest {
namespace {

using OfficeExportTest = ServerTest;

// The five predefined entities and decimal or hexadecimal character references, undone.
std::string unescape_xml(std::string_view xml) {
  // One pass from left to right, which never reads its own output again: "&amp;lt;" gives "&lt;"
  // and not "<".
  std::string out;
  for (std::size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] != '&') {
      out += xml[i];
      continue;
    }
    // An ampersand with no semicolon anywhere after it is no reference and is copied as it is.
    std::size_t end = xml.find(';', i);
    if (end == std::string_view::npos) {
      out += xml[i];
      continue;
    }
    std::string_view name = xml.substr(i + 1, end - i - 1);
    // Zero stands for "not recognised": it remains when no name matches, and strtoul gives it when
    // no digits follow the "#".
    unsigned long code = 0;
    if (name == "amp") code = '&';
    else if (name == "lt") code = '<';
    else if (name == "gt") code = '>';
    else if (name == "quot") code = '"';
    else if (name == "apos") code = '\'';
    else if (name.starts_with("#x")) code = std::strtoul(std::string(name.substr(2)).c_str(), nullptr, 16);
    else if (name.starts_with("#")) code = std::strtoul(std::string(name.substr(1)).c_str(), nullptr, 10);
    // Only the ampersand is copied here. The loop then goes on with the next character, so an
    // unknown reference comes out unchanged, as does one beyond the last Unicode code point.
    if (code == 0 || code > 0x10FFFF) {
      out += xml[i];
      continue;
    }
    // Writes the code point as UTF-8 in one to four bytes, so that it compares with the originals
    // taken from the JSON. For "&#233;" the code is 0xE9, which gives 0xC3 0xA9, the "é" of a
    // UTF-8 text.
    if (code < 0x80) out += static_cast<char>(code);
    else if (code < 0x800) out += {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
    else if (code < 0x10000)
      out += {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
              static_cast<char>(0x80 | (code & 0x3F))};
    else
      out += {static_cast<char>(0xF0 | (code >> 18)), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
    // Stops on the semicolon, which the loop's own increment then steps over.
    i = end;
  }
  return out;
}

// One hidden place: the text that must be gone from the export and the one that must stand there
// instead.
struct Row {
  std::string original;
  std::string pseudonym;
};

// The hidden rows of a document as its content shows them.
std::vector<Row> rows_of(Server& server, const std::string& document_id) {
  std::vector<Row> rows;
  auto content = server.get("/api/documents/" + document_id + "/content").json();
  // One row for each span, so an entity found at several places gives several equal rows.
  for (const auto& span : content["spans"]) rows.push_back({span["original_text"], span["pseudonym"]});
  return rows;
}

// The text LibreOffice reads from the file (txt for Word, csv for Excel, a PDF's text for PowerPoint),
// or nothing when soffice is missing or fails. A fresh HOME keeps it off the user's profile.
std::optional<std::string> libreoffice_text(const std::string& bytes, const std::string& extension) {
  // A writable array and not a pointer to a literal, because mkdtemp writes the final name over
  // the X's.
  char pattern[] = "/tmp/brisel-office-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return std::nullopt;
  const std::filesystem::path dir = pattern;
  {
    // The inner block closes the stream, and so flushes the file, before soffice is started on it.
    std::ofstream out(dir / ("file." + extension), std::ios::binary);
    out << bytes;
  }
  // The target also decides the name of the result, which is read back below as file.txt, file.csv
  // or, by way of file.pdf, file.txt again.
  const std::string target = extension == "docx" ? "txt:Text" : extension == "xlsx" ? "csv" : "pdf";
  // Working inside the temporary directory keeps the input, the output and the profile together,
  // so that one removal clears them. The time limit turns a hanging conversion into a failed
  // command.
  std::string command = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' timeout 600 soffice --headless --convert-to " +
                        target + " --outdir . file." + extension + " >/dev/null 2>&1";
  // Chained with "&&", so a failed conversion or a failed pdftotext both make the whole command
  // fail.
  if (extension == "pptx") command += " && pdftotext file.pdf file.txt";
  std::optional<std::string> text;
  // The result is read only after a command that succeeded, and before the directory is removed.
  // After a failure the text stays unset.
  if (std::system(command.c_str()) == 0) {
    text = read_file(dir / (extension == "xlsx" ? "file.csv" : "file.txt"));
  }
  std::filesystem::remove_all(dir);
  return text;
}

// The shell's "command -v" succeeds when soffice can be found on the PATH, without starting it.
bool soffice_installed() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

TEST_F(OfficeExportTest, ExportedCopiesHoldNoOriginalAndOpenInLibreOffice) {
  struct Case {
    std::string file;
    std::string extension;
    std::string media_type;
    std::string only_in_notes;  // a row LibreOffice does not print: its pseudonym is not looked for
  };
  const std::vector<Case> cases = {
      {"export-contract.docx", "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", ""},
      {"export-sheet.xlsx", "xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ""},
      {"export-deck.pptx", "pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation",
       "paul.martin@exemple.fr"},
  };
  // Asked once for all the cases. Without soffice the checks on the zip entries still run and only
  // the conversion is left out.
  const bool check_with_libreoffice = soffice_installed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string session = server->create_session();
    auto ids = upload_settled(session, {{c.file, office_fixture(c.file)}});
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_EQ(status_of(ids[0])["status"], "done") << status_of(ids[0]);
    const auto rows = rows_of(*server, ids[0]);
    // With no rows the loops below would search for nothing and pass.
    ASSERT_FALSE(rows.empty());

    HttpResponse r = server->get("/api/sessions/" + session + "/export?format=original&document_id=" + ids[0]);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type").value_or(""), c.media_type);
    EXPECT_NE(r.header("Content-Disposition").value_or("").find("_anonymized." + c.extension), std::string::npos);
    const auto entries = read_zip(r.body);
    ASSERT_FALSE(entries.empty());
    for (const auto& entry : entries) {
      EXPECT_FALSE(entry.name.starts_with("docProps/thumbnail")) << entry.name;
      // Each entry is searched twice, as stored and with its references undone. A name written as
      // "Broc&#233;liande" would escape the first search and is caught by the second.
      const std::string plain = unescape_xml(entry.data);
      for (const auto& row : rows) {
        EXPECT_EQ(entry.data.find(row.original), std::string::npos) << entry.name << " holds " << row.original;
        EXPECT_EQ(plain.find(row.original), std::string::npos) << entry.name << " holds " << row.original;
      }
    }
    if (!check_with_libreoffice) continue;
    auto text = libreoffice_text(r.body, c.extension);
    // soffice is known to be installed at this point, so a missing text counts as a failure and
    // not as a reason to skip.
    ASSERT_TRUE(text) << "LibreOffice could not convert the exported " << c.extension;
    // The absence of the originals alone would also hold for an empty page. Looking for the
    // pseudonyms shows that the text was really there and was replaced.
    for (const auto& row : rows) {
      EXPECT_EQ(text->find(row.original), std::string::npos) << row.original << " in\n" << *text;
      // The row from the notes is excused from this second check only; its original must be absent
      // like the others.
      if (row.original != c.only_in_notes) {
        EXPECT_NE(text->find(row.pseudonym), std::string::npos) << row.pseudonym << " in\n" << *text;
      }
    }
  }
  // Placed after the loop so that the checks on the zip entries have already run for all the files
  // when the test is reported as skipped.
  if (!check_with_libreoffice) GTEST_SKIP() << "soffice is not installed: the copies were not opened";
}

// Sends the file as a multipart form. The header has to come from the same Multipart as the body,
// since it names the boundary between the parts.
HttpResponse deanonymize_file(Server& server, const std::string& session, const std::string& name, const std::string& bytes) {
  Multipart body = multipart({{name, bytes, "file"}});
  return server.send("POST", "/api/sessions/" + session + "/deanonymize-document", body.body,
                     {{"Content-Type", body.content_type}});
}

TEST_F(OfficeExportTest, ExportedWordFileComesBackInClear) {
  const std::string session = server->create_session();
  const std::string contract = office_fixture("export-contract.docx");
  auto ids = upload_settled(session, {{"contrat.docx", contract}});
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_EQ(status_of(ids[0])["status"], "done") << status_of(ids[0]);
  // The export is kept as bytes and used twice below: opened as a zip for its picture, then sent
  // back to be put in clear.
  HttpResponse exported = server->get("/api/sessions/" + session + "/export?format=original&document_id=" + ids[0]);
  ASSERT_EQ(exported.status, 200) << exported.body;

  // The picture with a name in it stands redacted, as the page shows it, in its own part.
  const auto content = server->get("/api/documents/" + ids[0] + "/content").json();
  ASSERT_EQ(content["images"].size(), 1u) << content.dump();
  // The picture must have something to hide, or comparing it with its redacted form would prove
  // little.
  ASSERT_FALSE(content["images"][0]["pii_spans"].empty()) << content.dump();
  HttpResponse redacted = server->get("/api/documents/" + ids[0] + "/images/img-1?mode=redacted");
  ASSERT_EQ(redacted.status, 200);
  // Guards the loop: if the export had no entry of that name, the comparison inside would never
  // run and nothing would fail.
  bool picture_found = false;
  for (const auto& entry : read_zip(exported.body)) {
    if (entry.name != "word/media/image1.png") continue;
    picture_found = true;
    // Compared byte for byte with the image the server gives in redacted mode.
    EXPECT_EQ(entry.data, redacted.body);
  }
  EXPECT_TRUE(picture_found);

  // Goes back to the session that made the export, under a name with the export's own suffix. The
  // answer adds a second suffix to that name.
  HttpResponse clear = deanonymize_file(*server, session, "contrat_anonymized.docx", exported.body);
  ASSERT_EQ(clear.status, 200) << clear.body;
  EXPECT_EQ(clear.header("Content-Type").value_or(""),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_NE(clear.header("Content-Disposition").value_or("").find("contrat_anonymized_deanonymized.docx"), std::string::npos);

  // Read again, the copy in clear gives the upload's text paragraph by paragraph.
  auto again = upload_settled(session, {{"retour.docx", clear.body}});
  ASSERT_EQ(again.size(), 1u);
  // Both sides are texts the server extracted, so the comparison covers what it reads from the
  // files and not their bytes.
  const auto original_md = server->get("/api/documents/" + ids[0] + "/content").json()["original_md"];
  const auto returned_md = server->get("/api/documents/" + again[0] + "/content").json()["original_md"];
  EXPECT_EQ(returned_md, original_md);
}

TEST_F(OfficeExportTest, DeanonymizeRefusesDamagedOfficeFilesAndPdf) {
  const std::string session = server->create_session();
  const std::string contract = office_fixture("export-contract.docx");
  struct Case {
    std::string name;
    std::string bytes;
    int status;
    // Only the beginning is compared, because the detail of a damaged file goes on with the cause
    // after the colon.
    std::string detail_start;
  };
  // A zip keeps its directory at the end, so the half file starts like a real one but cannot be
  // read: it is reported as damaged. "Bonjour" is no zip at all and is reported as not being a
  // Word document. The PDF is refused for its kind, with 415 instead of 422.
  const std::vector<Case> cases = {
      {"coupé.docx", contract.substr(0, contract.size() / 2), 422, "file: the document is damaged: "},
      {"texte.docx", "Bonjour", 422, "file: the file is not a Word document (.docx)"},
      {"acte.pdf", "%PDF-1.4\n", 415, "PDF documents cannot be deanonymized yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse r = deanonymize_file(*server, session, c.name, c.bytes);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.json().value("detail", "").rfind(c.detail_start, 0), 0u) << r.body;
  }
}

}  // namespace
}  // namespace itest
