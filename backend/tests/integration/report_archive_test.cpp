// The report archive against the real server: the session's original files, their Markdown texts, its
// entities and a manifest in one ZIP; refused while an original file is missing.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "session_tools_fixture.hpp"
#include "zip_reader.hpp"

namespace itest {
namespace {

using ReportArchiveTest = SessionToolsTest;

// Fetches the session's archive and returns its entries keyed by their path in the ZIP; of two
// entries with the same name the later one wins. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value.
std::map<std::string, std::string> archive_of(Server& server, const std::string& session) {
  HttpResponse r = server.get("/api/sessions/" + session + "/report-archive");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("Content-Type").value_or(""), "application/zip");
  std::map<std::string, std::string> files;
  for (auto& entry : read_zip(r.body)) {
    // Without the cast, a signed char would make bytes from 0x80 up negative, and accented names
    // would pass as ASCII.
    bool ascii = std::all_of(entry.name.begin(), entry.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
      EXPECT_TRUE(entry.utf8_flag) << entry.name << ": accented names are flagged as UTF-8";
    }
    files[entry.name] = std::move(entry.data);
  }
  return files;
}

TEST_F(ReportArchiveTest, HoldsOriginalsMarkdownEntitiesAndManifest) {
  const std::string session = server->create_session("Dossier été");
  const std::vector<FilePart> uploads = {
      {"lettre.txt", "Monsieur Jean Dupont écrit à jean.dupont@exemple.fr 😀.\r\nBien à vous, Jean Dupont.\r\n"},
      {"Été 2023.csv", "nom;ville\nHélène Castaing;Lyon\n"},
      {"scan.pdf", "%PDF-1.4\n%%EOF\n"}};
  auto ids = upload_settled(session, uploads);
  ASSERT_EQ(ids.size(), 3u);

  auto files = archive_of(*server, session);
  // operator[] yields an empty string for a missing entry, which fails here because no upload is
  // empty. The comparison is byte for byte, so the CRLF line ends of lettre.txt must survive.
  for (const auto& upload : uploads) EXPECT_EQ(files["originals/" + upload.filename], upload.bytes) << upload.filename;

  std::size_t span_count = 0;
  // Keyed by id, so an entity found in several spans or in both texts is held once, while
  // span_count grows with each span. An entity with two spans adds 1 to the map and 2 to the
  // count.
  std::map<std::int64_t, std::string> pseudonym_by_entity;
  // Only the first two uploads have text; the PDF at index 2 is checked separately below.
  for (int i = 0; i < 2; ++i) {
    auto content = content_of(ids[i]);
    const std::string& name = uploads[i].filename;
    EXPECT_EQ(files["markdown/" + name + ".md"], content["original_md"].get<std::string>()) << name;
    EXPECT_EQ(files["anonymized/" + name + ".md"], content["anonymized_md"].get<std::string>()) << name;
    for (const auto& span : content["spans"]) pseudonym_by_entity[span["id"].get<std::int64_t>()] = span["pseudonym"];
    span_count += content["spans"].size();
  }
  EXPECT_EQ(files.count("markdown/scan.pdf.md"), 0u) << "a document without text has no Markdown";
  // Guards the comparisons below, which would also hold if nothing had been detected.
  ASSERT_GT(span_count, 0u);

  // With exceptions turned off, bad JSON gives a discarded value, which is no array, so the
  // assertion fails and prints the raw text.
  auto entities = nlohmann::json::parse(files["entities.json"], nullptr, false);
  ASSERT_TRUE(entities.is_array()) << files["entities.json"];
  std::size_t occurrences = 0;
  for (const auto& entity : entities) {
    occurrences += entity["occurrences"].size();
    auto it = pseudonym_by_entity.find(entity["id"].get<std::int64_t>());
    ASSERT_NE(it, pseudonym_by_entity.end()) << entity;
    EXPECT_EQ(entity["pseudonym"], it->second) << entity;
  }
  // Each archived entity was found among the spans above; equal sizes then show that none of the
  // spans' entities is left out.
  EXPECT_EQ(entities.size(), pseudonym_by_entity.size());
  EXPECT_EQ(occurrences, span_count);

  auto manifest = nlohmann::json::parse(files["manifest.json"], nullptr, false);
  ASSERT_TRUE(manifest.is_object()) << files["manifest.json"];
  EXPECT_EQ(manifest["service"], "brisel-server");
  EXPECT_EQ(manifest["version"], BRISEL_SERVER_VERSION);
  EXPECT_EQ(manifest["session"]["id"], session);
  EXPECT_EQ(manifest["session"]["name"], "Dossier été");
  ASSERT_EQ(manifest["documents"].size(), 3u) << manifest;
  // In upload order, as the manifest is expected to list its documents.
  const std::vector<std::string> statuses = {"done", "done", "error"};
  for (int i = 0; i < 3; ++i) {
    const auto& document = manifest["documents"][i];
    EXPECT_EQ(document["id"], ids[i]);
    EXPECT_EQ(document["filename"], uploads[i].filename);
    EXPECT_EQ(document["status"], statuses[i]);
    for (const char* path : {"original", "markdown", "anonymized"}) {
      // The paths are optional, but one that is given must name a real entry of the archive.
      if (document.contains(path)) {
        EXPECT_EQ(files.count(document[path].get<std::string>()), 1u) << document;
      }
    }
  }
}

TEST_F(ReportArchiveTest, EmptySessionsUnknownSessionsAndMissingOriginals) {
  const std::string empty = server->create_session();
  auto files = archive_of(*server, empty);
  // Counted before the lookup below, as operator[] would add a missing name and change the size.
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(files["entities.json"]), nlohmann::json::array());

  EXPECT_EQ(server->get("/api/sessions/no-such-session/report-archive").status, 404);

  const std::string session = server->create_session();
  auto ids = upload_settled(session, {{"a.txt", "Jean Dupont.\n"}, {"perdu.txt", "Hélène Castaing.\n"}});
  ASSERT_EQ(ids.size(), 2u);
  // Only the row of perdu.txt is deleted, so the session has one original present and one missing.
  restart_after("DELETE FROM document_files WHERE document_id = '" + ids[1] + "';");
  HttpResponse r = server->get("/api/sessions/" + session + "/report-archive");
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_NE(r.json().value("detail", "").find("perdu.txt"), std::string::npos) << r.body;
  // The refusal names just the missing file. An absent detail reads as "" and would pass here, but
  // the check before it fails in that case.
  EXPECT_EQ(r.json().value("detail", "").find("a.txt"), std::string::npos) << r.body;
}

}  // namespace
}  // namespace itest
