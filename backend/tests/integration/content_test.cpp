// A document's content: both Markdown texts, spans whose UTF-16 offsets slice them, pseudonyms
// shared across a session's documents, text encodings and formats.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "server_fixture.hpp"

namespace itest {
namespace {

using ContentTest = ServerTest;

// Uploads documents over HTTP and checks the JSON that the content endpoint gives back for them.
// Span offsets count UTF-16 units while the JSON strings are UTF-8, so both texts go through utf16
// before slice cuts them. The helpers work on that JSON or on a Markdown string and keep no state;
// the tests create their own session first and then upload into it. Ids are matched to files by
// position, which is why the number of ids is asserted before they are indexed.
std::u16string slice(const std::u16string& text, const nlohmann::json& start, const nlohmann::json& end) {
  std::size_t from = start.get<std::size_t>();
  std::size_t to = end.get<std::size_t>();
  // The end is exclusive, so to may equal the size: on a text of 5 units, 2 to 5 gives three units
  // and 2 to 6 gives the marker. Without this check substr would throw for a start past the end,
  // and a reversed range would wrap to a huge length and return the tail.
  if (from > to || to > text.size()) return u"<out of range>";
  return text.substr(from, to - from);
}

// Every span's ranges give back its text and its pseudonym.
void expect_spans_slice(const nlohmann::json& content) {
  const std::u16string original = utf16(content["original_md"].get<std::string>());
  const std::u16string anonymized = utf16(content["anonymized_md"].get<std::string>());
  // A content without spans passes this loop with nothing compared, so the caller has to assert
  // the number of spans it expects.
  for (const auto& span : content["spans"]) {
    // Puts the whole span in the failure message; the two comparisons below show only the texts.
    SCOPED_TRACE(span.dump());
    EXPECT_EQ(slice(original, span["original_start"], span["original_end"]), utf16(span["original_text"].get<std::string>()));
    EXPECT_EQ(slice(anonymized, span["anonymized_start"], span["anonymized_end"]), utf16(span["pseudonym"].get<std::string>()));
  }
}

// The non-empty lines of a text with blanks removed ("| a | b |" → "|a|b|").
std::vector<std::string> rows_without_spaces(const std::string& text) {
  std::vector<std::string> rows;
  std::string row;
  // The added newline flushes the last row when the text does not end with one. When it does, the
  // extra newline meets an empty row, which is skipped.
  for (char c : text + "\n") {
    if (c == '\n') {
      if (!row.empty()) rows.push_back(row);
      row.clear();
    } else if (c != ' ' && c != '\t' && c != '\r') {
      // Works byte by byte, which is sound for UTF-8: the bytes of a multi-byte character are
      // never equal to a blank or a newline, so "âge" stays whole.
      row += c;
    }
  }
  return rows;
}

// Copies the matching spans in the order the server lists them. No match gives an empty vector, so
// callers assert the size before they take element 0.
std::vector<nlohmann::json> spans_of_type(const nlohmann::json& content, const std::string& type) {
  std::vector<nlohmann::json> out;
  for (const auto& span : content["spans"])
    if (span["entity_type"] == type) out.push_back(span);
  return out;
}

TEST_F(ContentTest, SpansSliceBothTextsInUtf16AndPseudonymsHoldAcrossDocuments) {
  // The prefix map renames one type for this session: PERSONNE is numbered as CLIENT_1, while
  // EMAIL and IBAN, which are not in the map, keep their type name as prefix.
  HttpResponse created =
      server->post_json("/api/sessions", {{"name", "Dossier"}, {"pseudonym_prefixes", {{"PERSONNE", "CLIENT"}}}});
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string session = created.json()["id"];

  // Accents, emoji (two UTF-16 units each) before the data, and Windows line ends.
  const std::string letter =
      "Objet : dossier n° 12 — résumé 😀 à traiter\r\n"
      "\r\n"
      "Monsieur Jean Dupont a écrit depuis jean.dupont@exemple.fr 🎉.\r\n"
      "Virement sur l'IBAN FR76 3000 6000 0112 3456 7890 189 reçu.\r\n"
      "Bien à vous, Monsieur Jean Dupont.\r\n";
  // The calendar emoji stands before the name on purpose: it is 4 bytes in UTF-8, 2 units in
  // UTF-16 and 1 code point, so offsets counted in another unit would miss the name.
  const std::string note = "Rendez-vous 📅 fixé avec Monsieur Jean Dupont à Lyon.\r\n";
  auto ids = upload_settled(session, {{"lettre.txt", letter}, {"note.txt", note}});
  ASSERT_EQ(ids.size(), 2u);
  // Settled may also mean failed, as the PDF in the last test shows, so "done" is required before
  // the content is read.
  for (const auto& id : ids) ASSERT_EQ(status_of(id)["status"], "done") << status_of(id);

  HttpResponse first = server->get("/api/documents/" + ids[0] + "/content");
  ASSERT_EQ(first.status, 200) << first.body;
  auto content = first.json();
  EXPECT_EQ(content["id"], ids[0]);
  EXPECT_EQ(content["filename"], "lettre.txt");
  EXPECT_EQ(content["images"], nlohmann::json::array());
  const std::string original_md = content["original_md"];
  const std::string anonymized_md = content["anonymized_md"];
  EXPECT_NE(original_md.find("résumé 😀"), std::string::npos) << original_md;
  expect_spans_slice(content);

  auto emails = spans_of_type(content, "EMAIL");
  ASSERT_EQ(emails.size(), 1u) << content["spans"];
  EXPECT_EQ(emails[0]["original_text"], "jean.dupont@exemple.fr");
  EXPECT_EQ(emails[0]["pseudonym"], "EMAIL_1");

  auto ibans = spans_of_type(content, "IBAN");
  ASSERT_EQ(ibans.size(), 1u) << content["spans"];
  EXPECT_EQ(ibans[0]["original_text"], "FR76 3000 6000 0112 3456 7890 189");
  EXPECT_EQ(ibans[0]["pseudonym"], "IBAN_1");

  auto people = spans_of_type(content, "PERSONNE");
  // The two are the sentence about the e-mail and the sign-off. The name inside the address
  // belongs to the EMAIL span and is not counted as a person.
  ASSERT_EQ(people.size(), 2u) << content["spans"];
  for (const auto& person : people) {
    // Looks for the name inside the span rather than comparing the whole, so the test holds
    // whether or not the span includes the title "Monsieur".
    EXPECT_NE(person["original_text"].get<std::string>().find("Jean Dupont"), std::string::npos) << person;
    EXPECT_EQ(person["pseudonym"], "CLIENT_1");  // the session's prefix
    EXPECT_EQ(person["id"], people[0]["id"]);    // one entity, two occurrences
  }

  // Nothing of the personal data is left in the anonymized text; the rest is untouched.
  for (const char* secret : {"Dupont", "jean.dupont@exemple.fr", "3000 6000", "FR76"})
    EXPECT_EQ(anonymized_md.find(secret), std::string::npos) << secret << " in " << anonymized_md;
  // The absence checks above would also pass on an empty text; these two show that the surrounding
  // words and emoji survived.
  EXPECT_NE(anonymized_md.find("résumé 😀"), std::string::npos);
  EXPECT_NE(anonymized_md.find("🎉"), std::string::npos);

  auto second = server->get("/api/documents/" + ids[1] + "/content").json();
  expect_spans_slice(second);
  auto second_people = spans_of_type(second, "PERSONNE");
  // Filtering by type leaves out whatever is found for Lyon. The name must come back as CLIENT_1
  // with the same id, because numbering belongs to the session and does not restart with a
  // document.
  ASSERT_EQ(second_people.size(), 1u) << second["spans"];
  EXPECT_EQ(second_people[0]["pseudonym"], "CLIENT_1");
  EXPECT_EQ(second_people[0]["id"], people[0]["id"]);
  EXPECT_EQ(second["anonymized_md"].get<std::string>().find("Dupont"), std::string::npos);
}

TEST_F(ContentTest, TextEncodingsAreDecodedAndGivenBackAlike) {
  std::string session = server->create_session();
  struct Case {
    std::string filename;
    std::string bytes;
    std::string expect_in_md;
    std::string export_prefix;  // the "original" export begins with these bytes
  };
  // Writes the little-endian byte order mark, then each unit low byte first: é (U+00E9) becomes E9
  // 00. The braces append exactly two chars, so zero bytes are kept.
  auto utf16le = [](std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out;
  };
  // The same with the high byte first: é becomes 00 E9 after the mark FE FF.
  auto utf16be = [](std::u16string_view text) {
    std::string out = "\xFE\xFF";
    for (char16_t c : text) out += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
    return out;
  };
  // The cp1252 case has no mark to announce it. Its bytes 80, 93 and 94 stand for € and the curly
  // quotes, which Latin-1 would read as control characters, and E9 followed by a space is not
  // valid UTF-8.
  const std::vector<Case> cases = {
      {"cp1252.txt", "Caf\xE9 cr\xE8me \x80 10, l'\xE9t\xE9 \x93pass\xE9\x94.\r\n", "Café crème € 10, l'été “passé”.",
       "Caf\xE9"},
      {"utf16le.txt", utf16le(u"Réunion d'été à Nîmes.\r\n"), "Réunion d'été à Nîmes.", "\xFF\xFE"},
      {"utf16be.txt", utf16be(u"Réunion d'été à Nîmes.\r\n"), "Réunion d'été à Nîmes.", "\xFE\xFF"},
      {"bom.txt", "\xEF\xBB\xBFR\xC3\xA9sum\xC3\xA9 du dossier.\n", "Résumé du dossier.", "\xEF\xBB\xBF"},
  };
  std::vector<FilePart> files;
  // Keeps the order of cases, so that ids[i] below belongs to cases[i].
  for (const auto& c : cases) files.push_back({c.filename, c.bytes});
  auto ids = upload_settled(session, files);
  ASSERT_EQ(ids.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].filename);
    ASSERT_EQ(status_of(ids[i])["status"], "done") << status_of(ids[i]);
    std::string md = server->get("/api/documents/" + ids[i] + "/content").json()["original_md"];
    EXPECT_NE(md.find(cases[i].expect_in_md), std::string::npos) << md;
    // With position 0, rfind tests only the start of the string; npos means the text does not
    // begin with the mark.
    EXPECT_EQ(md.rfind("\xEF\xBB\xBF", 0), std::string::npos) << "a byte order mark is not text";
    HttpResponse exported = server->get("/api/sessions/" + session + "/export?format=original&document_id=" + ids[i]);
    ASSERT_EQ(exported.status, 200) << exported.body;
    // The same idiom used the other way: 0 means the export begins with the bytes of the source
    // encoding, so the file was not simply written out as UTF-8 without its mark.
    EXPECT_EQ(exported.body.rfind(cases[i].export_prefix, 0), 0u) << exported.body;
  }
}

TEST_F(ContentTest, FormatsBecomeMarkdownOrFailClearly) {
  std::string session = server->create_session();
  // The PDF has a header and an empty object but no page, so it stands for a file that cannot be
  // converted. The HTML hides text in two scripts, one in the head and one in the body.
  auto ids = upload_settled(session, {{"tableau.csv", "nom;ville;âge\nMartin;Lyon;42\nBernard;Nantes;37\n"},
                                      {"page.html",
                                       "<html><head><title>T</title><script>var secret = 'ne pas garder';</script></head>"
                                       "<body><h1>Compte rendu</h1><p>Texte <b>important</b>.</p>"
                                       "<script>alert('x')</script></body></html>"},
                                      {"notes.md", "# Titre\n\n- un\n- deux\n"},
                                      {"scan.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n%%EOF\n"}});
  ASSERT_EQ(ids.size(), 4u);

  // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
  // that returns a string. A missing original_md gives an empty text, which the callers' checks
  // then reject.
  auto md_of = [&](const std::string& id) {
    HttpResponse r = server->get("/api/documents/" + id + "/content");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().value("original_md", "");
  };

  ASSERT_EQ(status_of(ids[0])["status"], "done") << status_of(ids[0]);
  std::string table = md_of(ids[0]);
  auto rows = rows_without_spaces(table);
  // Header, separator and two data rows make four; the rows are indexed up to 3 below.
  ASSERT_GE(rows.size(), 4u) << table;
  EXPECT_EQ(rows[0], "|nom|ville|âge|") << table;
  // Accepts different styles of separator row, such as |---|---|---| or |:---|---|---:|. Three
  // columns need four bars, and the other characters may be only dashes and colons.
  EXPECT_TRUE(rows[1].find_first_not_of("|-:") == std::string::npos && rows[1].find("---") != std::string::npos &&
              std::count(rows[1].begin(), rows[1].end(), '|') == 4)
      << table;
  EXPECT_EQ(rows[3], "|Bernard|Nantes|37|") << table;

  ASSERT_EQ(status_of(ids[1])["status"], "done") << status_of(ids[1]);
  std::string page = md_of(ids[1]);
  EXPECT_NE(page.find("Compte rendu"), std::string::npos) << page;
  EXPECT_NE(page.find("important"), std::string::npos) << page;
  for (const char* dropped : {"alert", "secret", "ne pas garder", "<script"})
    EXPECT_EQ(page.find(dropped), std::string::npos) << dropped << " in " << page;

  ASSERT_EQ(status_of(ids[2])["status"], "done") << status_of(ids[2]);
  EXPECT_NE(md_of(ids[2]).find("# Titre"), std::string::npos);

  // A file that cannot be converted still settles, with status "error" and a message. Asking for
  // its content is then a conflict (409) with a detail, not an empty document.
  auto pdf = status_of(ids[3]);
  EXPECT_EQ(pdf["status"], "error") << pdf;
  EXPECT_TRUE(pdf["error_message"].is_string() && !pdf["error_message"].get<std::string>().empty()) << pdf;
  HttpResponse pdf_content = server->get("/api/documents/" + ids[3] + "/content");
  EXPECT_EQ(pdf_content.status, 409) << pdf_content.body;
  EXPECT_TRUE(pdf_content.json().contains("detail"));
}

}  // namespace
}  // namespace itest
