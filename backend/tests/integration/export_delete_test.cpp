// Exports (names, one document, a whole session as a ZIP, progress) and removals of documents and
// sessions, also while their documents are processed.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "server_fixture.hpp"
#include "zip_reader.hpp"

namespace itest {
namespace {

using ExportTest = ServerTest;
using DeleteTest = ServerTest;

// Talks to a running server over HTTP and checks what a client gets back when it exports or
// removes documents and sessions. The export test uploads two files holding one e-mail address,
// waits until both are settled, then compares file names, single exports and archives with the
// expected content. The two removal tests add a very long text so that the delete arrives while
// work may still be going on, then check that status, content and listing agree. After a removal
// the status route goes on answering, while the content route gives 404.
TEST_F(ExportTest, NamesFilesAndArchives) {
  const std::string session = server->create_session("Dossier été");
  const std::string email = "claire.martin@exemple.fr";
  // Both files hold the same address, so the checks below can look for one string that must be
  // gone and one pseudonym, EMAIL_1, that must stand in its place. The later code relies on upload
  // order: ids[0] is the text, ids[1] the CSV.
  auto ids = upload_settled(session, {{"Résumé été.txt", "Écrire à " + email + " avant lundi.\n"},
                                      {"notes.csv", "contact;sujet\n" + email + ";relance\n"}});
  ASSERT_EQ(ids.size(), 2u);
  for (const auto& id : ids) ASSERT_EQ(status_of(id)["status"], "done") << status_of(id);
  const std::string base = "/api/sessions/" + session;

  struct NameCase {
    std::string query;
    std::string filename;
  };
  // A name is the stem, then "_anonymized", then an extension: md for the md format, the upload's
  // own for original, so "notes.csv" becomes "notes_anonymized.csv". Without a document_id the
  // session's name is the stem and the extension is zip.
  const std::vector<NameCase> names = {
      {"format=md&document_id=" + ids[0], "Résumé été_anonymized.md"},
      {"format=original&document_id=" + ids[0], "Résumé été_anonymized.txt"},
      {"format=original&document_id=" + ids[1], "notes_anonymized.csv"},
      {"format=md", "Dossier été_anonymized.zip"},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.query);
    HttpResponse r = server->get(base + "/export-name?" + c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), nlohmann::json({{"filename", c.filename}}));
  }
  // The format has no default: leaving it out gives 422, just as pdf does. The third query has two
  // oddities, docx and a document_id without a value, and the status alone does not tell which one
  // is refused.
  for (const char* bad : {"/export-name?format=pdf", "/export-name", "/export?format=docx&document_id="}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(server->get(base + bad).status, 422);
  }

  auto content = server->get("/api/documents/" + ids[0] + "/content").json();
  HttpResponse md = server->get(base + "/export?format=md&document_id=" + ids[0]);
  ASSERT_EQ(md.status, 200) << md.body;
  // The download must be byte for byte the text the content route gives, so a reader on screen and
  // a reader of the file see the same thing.
  EXPECT_EQ(md.body, content["anonymized_md"]);
  EXPECT_EQ(md.body.find(email), std::string::npos);
  std::string disposition = md.header("Content-Disposition").value_or("");
  EXPECT_NE(disposition.find("attachment"), std::string::npos) << disposition;
  // The filename* form encodes bytes, not characters: é is the two UTF-8 bytes C3 A9 and becomes
  // %C3%A9, and the space becomes %20.
  EXPECT_NE(disposition.find("filename*=UTF-8''R%C3%A9sum%C3%A9%20%C3%A9t%C3%A9_anonymized.md"), std::string::npos)
      << disposition;

  HttpResponse original = server->get(base + "/export?format=original&document_id=" + ids[0]);
  ASSERT_EQ(original.status, 200) << original.body;
  EXPECT_EQ(original.body.find(email), std::string::npos) << original.body;
  EXPECT_NE(original.body.find("EMAIL_1"), std::string::npos) << original.body;
  EXPECT_NE(original.header("Content-Disposition").value_or("").find("_anonymized.txt"), std::string::npos);

  struct ZipCase {
    std::string format;
    std::vector<std::string> entries;
  };
  const std::vector<ZipCase> zips = {
      {"md", {"Résumé été_anonymized.md", "notes_anonymized.md"}},
      {"original", {"Résumé été_anonymized.txt", "notes_anonymized.csv"}},
  };
  for (const auto& c : zips) {
    SCOPED_TRACE(c.format);
    HttpResponse r = server->get(base + "/export?format=" + c.format);
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
    EXPECT_EQ(r.header("Content-Type").value_or(""), "application/zip");
    EXPECT_NE(r.header("Content-Disposition").value_or("").find("filename*=UTF-8''Dossier%20%C3%A9t%C3%A9_anonymized.zip"),
              std::string::npos);
    // Searching backwards from position 0 can only match at the very start, so this is a "starts
    // with" test. The four bytes are the signature of a local file header, which opens a ZIP that
    // has entries.
    EXPECT_EQ(r.body.rfind("PK\x03\x04", 0), 0u);
    auto entries = read_zip(r.body);
    std::vector<std::string> entry_names;
    for (const auto& entry : entries) {
      entry_names.push_back(entry.name);
      EXPECT_EQ(entry.data.find(email), std::string::npos) << entry.name << ": " << entry.data;
      EXPECT_NE(entry.data.find("EMAIL_1"), std::string::npos) << entry.name << ": " << entry.data;
      // Without the flag, unzip tools read an accented name as CP437 ("R├⌐sum├⌐").
      bool ascii = std::all_of(entry.name.begin(), entry.name.end(), [](char c) { return (c & 0x80) == 0; });
      EXPECT_TRUE(ascii || entry.utf8_flag) << entry.name << " is not marked as UTF-8";
    }
    // Only the expected names are sorted; the entries are compared in the order read_zip gives
    // them. The sort goes by bytes, so "R" (0x52) comes before "n" (0x6E).
    std::vector<std::string> expected = c.entries;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entry_names, expected);
  }
  // The archives above have been received in full, so the progress must have returned to idle
  // instead of staying at its last step.
  EXPECT_EQ(server->get(base + "/export-progress").json(), nlohmann::json({{"status", "idle"}}));

  // A session with nothing processed has nothing to export.
  const std::string empty = server->create_session("Vide");
  HttpResponse nothing = server->get("/api/sessions/" + empty + "/export?format=md");
  // 409 and not 404, since the session exists and only lacks content. The refused export must
  // leave the progress at idle too.
  EXPECT_EQ(nothing.status, 409) << nothing.body;
  EXPECT_EQ(server->get("/api/sessions/" + empty + "/export-progress").json(), nlohmann::json({{"status", "idle"}}));
}

// A text long enough that its processing is still running when the removal comes.
std::string long_text() {
  std::string text;
  // A line is about 80 bytes, so 20,000 of them make roughly 1.6 MB. The number at the start keeps
  // the lines different from one another.
  for (int i = 0; i < 20000; ++i)
    text += "Ligne " + std::to_string(i) + " : Monsieur Paul Lefèvre a appelé le 06 12 34 56 78 depuis Bordeaux.\n";
  return text;
}

TEST_F(DeleteTest, DocumentRemovedWhileProcessedReadsCancelled) {
  const std::string session = server->create_session();
  // Plain upload is used here, not upload_settled, so that the delete goes out without waiting for
  // the processing to end.
  HttpResponse up = server->upload(session, {{"long.txt", long_text()}, {"court.txt", "Bonjour."}});
  ASSERT_EQ(up.status, 200) << up.body;
  const std::string id = up.json()["documents"][0]["id"];
  const std::string kept = up.json()["documents"][1]["id"];
  EXPECT_EQ(server->del("/api/documents/" + id).status, 204);

  // The whole object is compared, so an extra field in the answer would fail as well. The removal
  // must show at once, before any waiting.
  EXPECT_EQ(status_of(id), nlohmann::json({{"status", "error"}, {"error_message", "Cancelled"}}));
  // The short text was uploaded beside the removed one. That it reaches "done" shows that the
  // cancellation stops one document and not the queue.
  EXPECT_EQ(server->wait_settled(kept)["status"], "done");

  // The same name can be uploaded again and is processed.
  auto again = upload_settled(session, {{"long.txt", "Monsieur Paul Lefèvre."}});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(status_of(again[0])["status"], "done");

  // The worker dropped the removed one: it stays cancelled and nothing of it comes back.
  EXPECT_EQ(status_of(id), nlohmann::json({{"status", "error"}, {"error_message", "Cancelled"}}));
  EXPECT_EQ(server->get("/api/documents/" + id + "/content").status, 404);
  // A second delete finds nothing to remove and gives 404, although the status route still knows
  // the id as cancelled.
  EXPECT_EQ(server->del("/api/documents/" + id).status, 404);
  auto listed = server->get("/api/sessions/" + session + "/documents").json();
  // The new upload shares its name with the removed document but has its own id, so the list holds
  // the kept one first and the new one after it.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], kept);
  EXPECT_EQ(listed[1]["id"], again[0]);
}

// The two sessions hold an identical file, so a removal that went by name or content instead of by
// session would show up as damage in the other one. The removed session has one finished document
// and one just uploaded, which covers both states.
TEST_F(DeleteTest, SessionRemovalTakesItsDocuments) {
  const std::string session = server->create_session("À supprimer");
  const std::string other = server->create_session("À garder");
  auto done = upload_settled(session, {{"a.txt", "Madame Sophie Bernard, sophie.bernard@exemple.fr."}});
  ASSERT_EQ(done.size(), 1u);
  auto kept = upload_settled(other, {{"a.txt", "Madame Sophie Bernard, sophie.bernard@exemple.fr."}});
  ASSERT_EQ(kept.size(), 1u);
  HttpResponse busy = server->upload(session, {{"long.txt", long_text()}});
  ASSERT_EQ(busy.status, 200) << busy.body;
  const std::string busy_id = busy.json()["documents"][0]["id"];

  EXPECT_EQ(server->del("/api/sessions/" + session).status, 204);
  EXPECT_EQ(server->get("/api/sessions/" + session + "/documents").status, 404);
  EXPECT_EQ(server->get("/api/sessions/" + session + "/export?format=md").status, 404);
  // Finished or not, a document that goes with its session reads the same as one that was deleted
  // by itself.
  for (const auto& id : {done[0], busy_id}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(status_of(id), nlohmann::json({{"status", "error"}, {"error_message", "Cancelled"}}));
    EXPECT_EQ(server->get("/api/documents/" + id + "/content").status, 404);
  }
  auto sessions = server->get("/api/sessions").json();
  // An exact count, so the test needs a server on which no other test has left a session.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["id"], other);
  // The other session's document and pseudonyms are untouched.
  auto content = server->get("/api/documents/" + kept[0] + "/content").json();
  EXPECT_EQ(content["anonymized_md"].get<std::string>().find("sophie.bernard"), std::string::npos);
  // Spans tie the pseudonyms to the text, so an empty list would mean that the removal had reached
  // into the other session's data.
  EXPECT_FALSE(content["spans"].empty());
}

}  // namespace
}  // namespace itest
