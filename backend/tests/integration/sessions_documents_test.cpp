// Sessions and documents over HTTP: creation, validation, rename, removal, uploads, lists and status,
// and the answers for unknown ids and wrong methods.
#include <string>
#include <vector>

#include "server_fixture.hpp"

namespace itest {
namespace {

using SessionsTest = ServerTest;
using DocumentsTest = ServerTest;
using RoutingTest = ServerTest;

// The exact list sizes below need a server that starts with no sessions. While both sessions
// exist, the one created first stays at index 1.
TEST_F(SessionsTest, CreateListRenameDelete) {
  // The pairs with a string first become JSON objects. COMPTE_2 also shows that a prefix may hold
  // an underscore and a digit after its letters.
  HttpResponse created = server->post_json(
      "/api/sessions", {{"name", "  Dossier Martin  "}, {"pseudonym_prefixes", {{"PERSONNE", "CLIENT"}, {"IBAN", "COMPTE_2"}}}});
  ASSERT_EQ(created.status, 201) << created.body;
  auto first = created.json();
  EXPECT_EQ(first["name"], "Dossier Martin");  // trimmed
  EXPECT_EQ(first["document_count"], 0);
  EXPECT_EQ(first["pseudonym_prefixes"], nlohmann::json({{"PERSONNE", "CLIENT"}, {"IBAN", "COMPTE_2"}}));
  EXPECT_TRUE(first["created_at"].is_string());
  const std::string first_id = first["id"];
  // The id is pasted into the paths below; an empty one would address "/api/sessions/" instead of
  // a session.
  ASSERT_FALSE(first_id.empty());

  std::string second_id = server->create_session("Dossier Durand");
  ASSERT_NE(second_id, first_id);

  HttpResponse listed = server->get("/api/sessions");
  ASSERT_EQ(listed.status, 200);
  auto sessions = listed.json();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0]["id"], second_id);  // newest first
  EXPECT_EQ(sessions[1]["id"], first_id);
  EXPECT_EQ(sessions[1]["pseudonym_prefixes"]["PERSONNE"], "CLIENT");

  // The dash is not ASCII, so this also checks that UTF-8 in a name comes back unchanged.
  HttpResponse renamed = server->patch_json("/api/sessions/" + first_id, {{"name", "Dossier Martin – appel"}});
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.json()["name"], "Dossier Martin – appel");
  EXPECT_EQ(renamed.json()["id"], first_id);
  // Still index 1: a rename does not move a session to the front of the list.
  EXPECT_EQ(server->get("/api/sessions").json()[1]["name"], "Dossier Martin – appel");

  // The single space is trimmed to nothing, so a rename meets the same rule as a creation.
  HttpResponse renamed_empty = server->patch_json("/api/sessions/" + first_id, {{"name", " "}});
  EXPECT_EQ(renamed_empty.status, 422);
  EXPECT_NE(renamed_empty.json().value("detail", "").find("name"), std::string::npos) << renamed_empty.body;

  EXPECT_EQ(server->del("/api/sessions/" + first_id).status, 204);
  // The second DELETE tells a removed session from one that was merely accepted for removal: its
  // id is now unknown.
  EXPECT_EQ(server->del("/api/sessions/" + first_id).status, 404);
  auto after = server->get("/api/sessions").json();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["id"], second_id);
}

TEST_F(SessionsTest, CreateRefusesBadBodiesNamingTheMember) {
  struct Case {
    std::string body;
    std::string member;  // the detail names it
  };
  // In a raw string \t stays two characters, which the JSON parser turns into a tab, so that name
  // is all whitespace. A bad prefix value is blamed on its own key (pseudonym_prefixes.EMAIL),
  // while an unknown key or a value that is not an object is blamed on pseudonym_prefixes as a
  // whole. Text that does not parse, an array and an empty body are all blamed on "body".
  const std::vector<Case> cases = {
      {R"({"name": ""})", "name"},
      {R"({"name": "  \t "})", "name"},
      {R"({})", "name"},
      {R"({"name": 12})", "name"},
      {R"({"name": ")" + std::string(201, 'a') + R"("})", "name"},
      {R"({"name": "x", "pseudonym_prefixes": {"PERSONNE": "client"}})", "pseudonym_prefixes.PERSONNE"},
      {R"({"name": "x", "pseudonym_prefixes": {"PERSONNE": "A-B"}})", "pseudonym_prefixes.PERSONNE"},
      {R"({"name": "x", "pseudonym_prefixes": {"PERSONNE": ""}})", "pseudonym_prefixes.PERSONNE"},
      {R"({"name": "x", "pseudonym_prefixes": {"EMAIL": ")" + std::string(33, 'A') + R"("}})", "pseudonym_prefixes.EMAIL"},
      {R"({"name": "x", "pseudonym_prefixes": {"EMAIL": 3}})", "pseudonym_prefixes.EMAIL"},
      {R"({"name": "x", "pseudonym_prefixes": {"INCONNU": "X"}})", "pseudonym_prefixes"},
      {R"({"name": "x", "pseudonym_prefixes": ["PERSONNE"]})", "pseudonym_prefixes"},
      {R"({"name": "x",)", "body"},
      {R"(["name"])", "body"},
      {"", "body"},
  };
  for (const auto& c : cases) {
    // Cut to 80 bytes so that the 201-letter name does not flood a failure message.
    SCOPED_TRACE(c.body.substr(0, 80));
    // Sent as raw bytes because post_json takes a JSON value, which could not express the
    // truncated or empty bodies.
    HttpResponse r = server->send("POST", "/api/sessions", c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 422) << r.body;
    auto detail = r.json().value("detail", "");
    // rfind from position 0 can only match at the start, so 0 means "begins with". The colon makes
    // the match exact: "pseudonym_prefixes:" does not match a detail that begins with
    // "pseudonym_prefixes.PERSONNE:".
    EXPECT_EQ(detail.rfind(c.member + ":", 0), 0u) << detail;
  }
  // A name of exactly 200 bytes is fine; nothing of the refused ones was stored.
  EXPECT_EQ(server->post_json("/api/sessions", {{"name", std::string(200, 'b')}}).status, 201);
  EXPECT_EQ(server->get("/api/sessions").json().size(), 1u);
}

TEST_F(DocumentsTest, UploadKeepsOrderAndSkipsNamesAlreadyThere) {
  std::string session = server->create_session();
  HttpResponse first = server->upload(session, {{"a.txt", "Premier document."}, {"b.txt", "Deuxième document."}});
  ASSERT_EQ(first.status, 200) << first.body;
  auto body = first.json();
  ASSERT_EQ(body["documents"].size(), 2u);
  EXPECT_EQ(body["documents"][0]["filename"], "a.txt");
  EXPECT_EQ(body["documents"][1]["filename"], "b.txt");
  // An upload that skips nothing still answers an empty array; null or a missing member would not
  // compare equal.
  EXPECT_EQ(body["skipped"], nlohmann::json::array());
  for (const auto& document : body["documents"]) {
    EXPECT_EQ(document["session_id"], session);
    // Processing goes on while the answer is on its way, so any of these three may be seen; any
    // other status fails.
    EXPECT_TRUE(document["status"] == "queued" || document["status"] == "processing" || document["status"] == "done")
        << document;
    EXPECT_TRUE(document["error_message"].is_null());
    EXPECT_TRUE(document["created_at"].is_string());
  }

  // b.txt is in the session already; c.txt comes twice in one upload.
  HttpResponse second = server->upload(session, {{"b.txt", "Autre contenu."}, {"c.txt", "Troisième."}, {"c.txt", "Doublon."}});
  ASSERT_EQ(second.status, 200) << second.body;
  auto second_body = second.json();
  ASSERT_EQ(second_body["documents"].size(), 1u);
  EXPECT_EQ(second_body["documents"][0]["filename"], "c.txt");
  // Two plain strings make a JSON array, not a key with its value, so the order counts: b.txt
  // first, then the second c.txt.
  EXPECT_EQ(second_body["skipped"], nlohmann::json({"b.txt", "c.txt"}));

  // Documents are listed in upload order, oldest first, unlike sessions; the indexes below rely on
  // it.
  auto listed = server->get("/api/sessions/" + session + "/documents").json();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["filename"], "a.txt");
  EXPECT_EQ(listed[1]["filename"], "b.txt");
  EXPECT_EQ(listed[2]["filename"], "c.txt");
  for (const auto& document : listed) {
    auto settled = server->wait_settled(document["id"]);
    // The whole answer is compared, so an additional member in the status would fail here too.
    EXPECT_EQ(settled, nlohmann::json({{"status", "done"}, {"error_message", nullptr}}));
  }
  // Five files were sent and two skipped, which leaves three counted.
  EXPECT_EQ(server->get("/api/sessions").json()[0]["document_count"], 3);

  // The first c.txt was kept: its text, not the duplicate's.
  auto content = server->get("/api/documents/" + listed[2]["id"].get<std::string>() + "/content").json();
  EXPECT_NE(content.value("original_md", "").find("Troisième"), std::string::npos) << content;
}

TEST_F(DocumentsTest, UploadRefusesBadForms) {
  std::string session = server->create_session();
  struct Case {
    std::string what;
    std::string content_type;
    std::string body;
  };
  // The third value replaces the default field name "files", so the form is well formed but has no
  // part of that name.
  Multipart other_field = multipart({{"a.txt", "x", "other"}});
  Multipart no_name = multipart({{"", "x"}});
  // The hex escape ends at the dot, which is not a hex digit: the name is a, the byte 0x01, then
  // .txt.
  Multipart control = multipart({{"a\x01.txt", "x"}});
  // The last case sends the first one's body again under a Content-Type without its boundary, so
  // only the header differs between them.
  const std::vector<Case> cases = {
      {"no files part", other_field.content_type, other_field.body},
      {"file without a name", no_name.content_type, no_name.body},
      {"control character in a name", control.content_type, control.body},
      {"not multipart", "application/json", R"({"files": []})"},
      {"no boundary", "multipart/form-data", other_field.body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpResponse r = server->send("POST", "/api/sessions/" + session + "/documents", c.body, {{"Content-Type", c.content_type}});
    EXPECT_EQ(r.status, 422) << r.body;
    EXPECT_EQ(r.json().value("detail", "").rfind("files:", 0), 0u) << r.body;
  }
  // A refused form leaves no document behind in the session.
  EXPECT_EQ(server->get("/api/sessions/" + session + "/documents").json(), nlohmann::json::array());
}

TEST_F(DocumentsTest, FileNamesKeepOnlyTheirLastComponent) {
  std::string session = server->create_session();
  HttpResponse r = server->upload(session, {{"../../etc/passwd.txt", "x"}, {"C:\\Users\\moi\\note.txt", "y"}});
  ASSERT_EQ(r.status, 200) << r.body;
  auto documents = r.json()["documents"];
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0]["filename"], "passwd.txt");
  EXPECT_EQ(documents[1]["filename"], "note.txt");
}

TEST_F(RoutingTest, UnknownIdsAndPathsAnswer404) {
  // A session that exists, so that in the two export cases with document_id=unknown only the
  // document is missing.
  std::string session = server->create_session();
  Multipart form = multipart({{"a.txt", "x"}});
  struct Case {
    std::string method;
    std::string target;
    std::string body;
    // Rows that give three values keep this default; the upload row overrides it with the form's
    // own type, which carries the boundary.
    std::string content_type = "application/json";
  };
  // The PATCH and POST rows carry valid bodies, so the 404 can only come from the unknown id and
  // not from a 422 on the content.
  const std::vector<Case> cases = {
      {"GET", "/api/documents/unknown/status", ""},
      {"GET", "/api/documents/unknown/content", ""},
      {"DELETE", "/api/documents/unknown", ""},
      {"PATCH", "/api/sessions/unknown", R"({"name": "x"})"},
      {"DELETE", "/api/sessions/unknown", ""},
      {"GET", "/api/sessions/unknown/documents", ""},
      {"POST", "/api/sessions/unknown/documents", form.body, form.content_type},
      {"GET", "/api/sessions/unknown/export-name?format=md", ""},
      {"GET", "/api/sessions/unknown/export?format=md", ""},
      {"GET", "/api/sessions/" + session + "/export-name?format=md&document_id=unknown", ""},
      {"GET", "/api/sessions/" + session + "/export?format=md&document_id=unknown", ""},
      {"GET", "/api/nothing-here", ""},
      {"GET", "/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    HttpResponse r = server->send(c.method, c.target, c.body, {{"Content-Type", c.content_type}});
    EXPECT_EQ(r.status, 404) << r.body;
    // contains is false for anything but an object, so an answer that is not JSON fails the check
    // without throwing.
    EXPECT_TRUE(r.json().contains("detail")) << r.body;
  }
}

TEST_F(RoutingTest, WrongMethodAnswers405WithAllow) {
  struct Case {
    std::string method;
    std::string target;
    std::vector<std::string> allowed;
  };
  // some-id names nothing, yet 405 is expected: the method is judged against the path's pattern
  // before the id is looked up.
  const std::vector<Case> cases = {
      {"DELETE", "/api/sessions", {"GET", "POST"}},
      {"GET", "/api/sessions/some-id", {"PATCH", "DELETE"}},
      {"POST", "/health", {"GET"}},
      {"GET", "/api/documents/some-id", {"DELETE"}},
      {"PUT", "/api/sessions/some-id/documents", {"GET", "POST"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    HttpResponse r = server->send(c.method, c.target);
    EXPECT_EQ(r.status, 405) << r.body;
    EXPECT_TRUE(r.json().contains("detail")) << r.body;
    // A missing header becomes an empty string, in which each search below fails with a readable
    // message.
    std::string allow = r.header("Allow").value_or("");
    // Searching for each name leaves the order and the separators free, and lets the header list
    // further methods.
    for (const auto& method : c.allowed) EXPECT_NE(allow.find(method), std::string::npos) << allow;
  }
}

}  // namespace
}  // namespace itest
