/*
 * Drives the review endpoints of a running server over HTTP and checks what the server then holds.
 * open_session goes first: it fills session and documents, from which the later calls build their
 * paths. The edit, selection, propagation and undo calls hand back the raw answer, so that a test
 * can expect a refusal as well as a success. state and expect_consistent read everything again
 * from the server, so they judge the stored result and not the answer to the edit.
 */
#include "review_fixture.hpp"

#include <algorithm>

namespace itest {

// A failed ASSERT leaves this function but not the calling test, which then goes on with session
// or documents unfilled.
void ReviewTest::open_session(const std::vector<std::pair<std::string, std::string>>& texts, const nlohmann::json& prefixes) {
  nlohmann::json body = {{"name", "Revue"}};
  if (!prefixes.is_null()) body["pseudonym_prefixes"] = prefixes;
  HttpResponse created = server->post_json("/api/sessions", body);
  ASSERT_EQ(created.status, 201) << created.body;
  session = created.json()["id"];
  documents = add_documents(texts);
}

// The new ids are returned and not appended to documents, so a test that adds files later must
// keep them itself.
std::vector<std::string> ReviewTest::add_documents(const std::vector<std::pair<std::string, std::string>>& texts) {
  std::vector<FilePart> files;
  for (const auto& [name, text] : texts) files.push_back({name, text});
  auto ids = upload_settled(session, files);
  EXPECT_EQ(ids.size(), texts.size());
  // Settled may also mean "error", and upload_settled drops the statuses it waited for, so each
  // one is read again here.
  for (const auto& id : ids) EXPECT_EQ(status_of(id)["status"], "done") << status_of(id);
  return ids;
}

nlohmann::json ReviewTest::content(const std::string& document) const {
  HttpResponse r = server->get("/api/documents/" + document + "/content");
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json();
}

std::map<std::string, nlohmann::json> ReviewTest::mappings() const {
  HttpResponse r = server->get("/api/sessions/" + session + "/mappings");
  EXPECT_EQ(r.status, 200) << r.body;
  std::map<std::string, nlohmann::json> out;
  // Keyed by text: of two mappings with the same original text, the later one in the answer would
  // stay.
  for (const auto& m : r.json()) out[m["original_text"]] = m;
  return out;
}

nlohmann::json ReviewTest::mapping(const std::string& original_text) const {
  auto all = mappings();
  auto it = all.find(original_text);
  EXPECT_NE(it, all.end()) << "no entity for " << original_text;
  // After the failed expectation a placeholder goes back, with id 0, so that entity_id can still
  // read a number instead of throwing.
  return it == all.end() ? nlohmann::json{{"id", 0}, {"pseudonym", ""}, {"entity_type", ""}} : it->second;
}

nlohmann::json ReviewTest::edit_body(const std::string& action, const std::string& value, bool confirm_merge,
                                     const nlohmann::json& scope) {
  nlohmann::json body = {{"action", action}, {"confirm_merge", confirm_merge}, {"scope", scope}};
  if (action == "change_pseudonym") body["new_pseudonym"] = value;
  if (action == "change_type") body["new_entity_type"] = value;
  return body;
}

// The number called span is the entity's id: tests pass entity_id(text), and expect_consistent
// finds a span's mapping by the same id.
HttpResponse ReviewTest::edit_span(const std::string& document, std::int64_t span, const nlohmann::json& body) const {
  return server->patch_json("/api/documents/" + document + "/spans/" + std::to_string(span), body);
}

HttpResponse ReviewTest::edit_mapping(std::int64_t mapping, const nlohmann::json& body) const {
  return server->patch_json("/api/sessions/" + session + "/mappings/" + std::to_string(mapping), body);
}

HttpResponse ReviewTest::select(const std::string& document, const std::string& text) const {
  // The offsets give the text's length in UTF-16 units, not its place in the document:
  // "Brocéliande" is sent as 0 to 11, though it takes 12 bytes and stands further on in the
  // letter.
  return server->post_json("/api/documents/" + document + "/anonymize-selection",
                           {{"text", text}, {"start", 0}, {"end", utf16(text).size()}});
}

HttpResponse ReviewTest::propagate(const std::string& original_text, const std::string& pseudonym, const std::string& type) const {
  return server->post_json("/api/sessions/" + session + "/propagate",
                           {{"original_text", original_text}, {"pseudonym", pseudonym}, {"entity_type", type}});
}

HttpResponse ReviewTest::add_term(const std::string& text, const nlohmann::json& type) const {
  return server->post_json("/api/sessions/" + session + "/mappings", {{"original_text", text}, {"entity_type", type}});
}

HttpResponse ReviewTest::undo(const std::string& document) const {
  return server->send("POST", "/api/documents/" + document + "/undo");
}

// Arrays compare in order, so two equal states also have their documents and mappings in the same
// order.
nlohmann::json ReviewTest::state() const {
  nlohmann::json contents = nlohmann::json::array();
  for (const auto& document : server->get("/api/sessions/" + session + "/documents").json())
    contents.push_back(content(document["id"]));
  return {{"contents", contents}, {"mappings", server->get("/api/sessions/" + session + "/mappings").json()}};
}

// Walks the spans from left to right and rebuilds the anonymized text from the original, then
// compares it with the served one. A failed ASSERT ends the whole check, so the documents after it
// are not looked at.
void ReviewTest::expect_consistent() const {
  std::map<std::int64_t, nlohmann::json> entities;
  for (const auto& m : server->get("/api/sessions/" + session + "/mappings").json()) entities[m["id"]] = m;
  for (const auto& document : server->get("/api/sessions/" + session + "/documents").json()) {
    const nlohmann::json c = content(document["id"]);
    SCOPED_TRACE(document["filename"].get<std::string>());
    // Span offsets count UTF-16 units; slicing the UTF-8 strings would go wrong after the first
    // accent.
    const std::u16string original = utf16(c["original_md"].get<std::string>());
    const std::u16string anonymized = utf16(c["anonymized_md"].get<std::string>());
    std::vector<nlohmann::json> spans(c["spans"].begin(), c["spans"].end());
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a["original_start"] < b["original_start"]; });

    std::u16string rebuilt;
    std::size_t cursor = 0;
    for (const auto& span : spans) {
      SCOPED_TRACE(span.dump());
      std::size_t start = span["original_start"], end = span["original_end"];
      std::size_t a_start = span["anonymized_start"], a_end = span["anonymized_end"];
      // Must hold before the slices below: start - cursor would wrap round and substr could throw.
      // Spans may touch: 0-5 then 5-9 passes, 0-5 then 4-9 does not.
      ASSERT_TRUE(cursor <= start && start < end && end <= original.size()) << "spans overlap or leave the text";
      ASSERT_TRUE(a_start < a_end && a_end <= anonymized.size());
      EXPECT_EQ(original.substr(start, end - start), utf16(span["original_text"].get<std::string>()));
      EXPECT_EQ(anonymized.substr(a_start, a_end - a_start), utf16(span["pseudonym"].get<std::string>()));
      // The span shows its entity as the session knows it, and only an entity that is hidden.
      const nlohmann::json& entity = entities[span["id"].get<std::int64_t>()];
      EXPECT_EQ(span["pseudonym"], entity["pseudonym"]);
      EXPECT_EQ(span["entity_type"], entity["entity_type"]);
      EXPECT_EQ(entity["is_deanonymized"], false);
      rebuilt += original.substr(cursor, start - cursor);
      // With "Monsieur Jean Dupont habite", the span 9-20 replaced by "Témoin A" must start at 9;
      // the rebuilt text is then 17 long and the cursor at 20, so what follows moves three units
      // to the left.
      EXPECT_EQ(rebuilt.size(), a_start);
      rebuilt += utf16(span["pseudonym"].get<std::string>());
      cursor = end;
    }
    // Without spans the cursor is still 0, so the anonymized text must equal the original.
    rebuilt += original.substr(std::min(cursor, original.size()));
    EXPECT_TRUE(rebuilt == anonymized) << "the anonymized text is not the original with its spans replaced:\n"
                                       << c["anonymized_md"].get<std::string>();
  }
}

// A body that is not JSON parses to a value that is no object, so it ends in "" and not in an
// exception.
std::string code_of(const HttpResponse& response) {
  auto body = response.json();
  if (body.is_object() && body.contains("detail") && body["detail"].is_object()) return body["detail"].value("code", "");
  return "";
}

std::string detail_text(const HttpResponse& response) {
  auto body = response.json();
  if (body.is_object() && body.contains("detail") && body["detail"].is_string()) return body["detail"];
  return "";
}

}  // namespace itest
