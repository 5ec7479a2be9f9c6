// Entity edits from a span and from the dictionary: a new pseudonym everywhere in the session, merges
// asked before they happen, a new type with a fresh pseudonym, back to clear text with a scope, and
// the refusals that leave everything as it was.
#include <string>
#include <vector>

#include "review_fixture.hpp"

namespace itest {
namespace {

using EntityEditsTest = ReviewTest;

// Edits entities through two PATCH routes, one for a span of a document and one for a mapping of
// the session, then checks the effect in the mappings and in the anonymized Markdown of both
// documents. Each test begins with open_session, which sets the session and documents the helpers
// use. Refused edits are checked by comparing state() before and after, accepted ones by counting
// pseudonyms and calling expect_consistent. The expected counts come from the sample texts: Jean
// Dupont stands twice in the letter and once in the note, Claire Martin once in each.
const std::string kLetter =
    "Monsieur Jean Dupont habite à Lyon. Son courriel est jean.dupont@exemple.fr.\n"
    "Madame Claire Martin a signé. Le dossier est suivi par Monsieur Jean Dupont.\n";
// TEMOIN_9 is plain text that has the shape of a pseudonym. The refusal test relies on it standing
// in this document and not in the letter.
const std::string kNote = "Rendez-vous avec Madame Claire Martin et Monsieur Jean Dupont, référence TEMOIN_9.\n";

// Counts without overlap, as the search goes on after the end of each match: "aa" is found twice
// in "aaaa". The piece must not be empty, because the position would then never advance.
std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

TEST_F(EntityEditsTest, ANewPseudonymHoldsEverywhereAndMergesOnlyWhenConfirmed) {
  // The same edit from a span of the letter and from the dictionary.
  for (const bool from_span : {true, false}) {
    SCOPED_TRACE(from_span ? "span" : "mapping");
    // A new session for each round, since the first one ends with the two people merged and
    // renamed.
    open_session({{"lettre.txt", kLetter}, {"note.txt", kNote}});
    // Looks up the id from the text at each call, so both routes are given the same entity and the
    // steps below are written once.
    auto edit = [&](const std::string& text, const nlohmann::json& body) {
      return from_span ? edit_span(documents[0], entity_id(text), body) : edit_mapping(entity_id(text), body);
    };

    HttpResponse renamed = edit("Jean Dupont", edit_body("change_pseudonym", "  Témoin A  "));
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(renamed.json()["pseudonym"], "Témoin A");  // trimmed
    EXPECT_EQ(renamed.json()["entity_type"], "PERSONNE");
    EXPECT_EQ(count(content(documents[0])["anonymized_md"], "Témoin A"), 2u);
    EXPECT_EQ(count(content(documents[1])["anonymized_md"], "Témoin A"), 1u);
    expect_consistent();

    // Taken before the merge, as it is both the pseudonym asked for and the one that must remain
    // afterwards.
    const std::string claire = mapping("Claire Martin")["pseudonym"];
    const nlohmann::json before = state();
    // Asking for a pseudonym that another entity already uses would join the two, so the server
    // answers 409 and names the texts concerned. The same request with the confirmation set goes
    // through below.
    HttpResponse asked = edit("Jean Dupont", edit_body("change_pseudonym", claire));
    ASSERT_EQ(asked.status, 409) << asked.body;
    EXPECT_EQ(code_of(asked), "merge_confirmation_required");
    EXPECT_EQ(asked.json()["detail"]["target_pseudonym"], claire);
    EXPECT_EQ(asked.json()["detail"]["merges_with"], nlohmann::json::array({"Claire Martin"}));
    EXPECT_EQ(state(), before);

    HttpResponse merged = edit("Jean Dupont", edit_body("change_pseudonym", claire, true));
    ASSERT_EQ(merged.status, 200) << merged.body;
    EXPECT_EQ(merged.json()["pseudonym"], claire);
    EXPECT_EQ(mapping("Jean Dupont")["pseudonym"], claire);
    // The note names each of the two people once, so the shared pseudonym now stands there 1 + 1 =
    // 2 times.
    EXPECT_EQ(count(content(documents[1])["anonymized_md"], claire), 2u);
    expect_consistent();

    // Merged texts stay together: renaming one renames the entity.
    ASSERT_EQ(edit("Claire Martin", edit_body("change_pseudonym", "Partie B")).status, 200);
    // The edit was addressed to Claire Martin, yet Jean Dupont follows: after a merge the
    // pseudonym belongs to both texts.
    EXPECT_EQ(mapping("Jean Dupont")["pseudonym"], "Partie B");
    EXPECT_EQ(mapping("Claire Martin")["pseudonym"], "Partie B");
    expect_consistent();
  }
}

TEST_F(EntityEditsTest, RefusedEditsNameTheProblemAndChangeNothing) {
  open_session({{"lettre.txt", kLetter}, {"note.txt", kNote}});
  // Provides an id that really exists, but in another session. The two cases using it check that
  // an id is looked up within its own document or session.
  const std::string other_session = server->create_session("Autre");
  auto other = upload_settled(other_session, {{"autre.txt", "Monsieur Paul Durand a appelé.\n"}});
  ASSERT_EQ(other.size(), 1u);
  const std::int64_t foreign = content(other[0])["spans"][0]["id"];
  const std::int64_t jean = entity_id("Jean Dupont");
  const std::string jean_path = "/api/documents/" + documents[0] + "/spans/" + std::to_string(jean);
  const std::string claire = mapping("Claire Martin")["pseudonym"];

  struct Case {
    std::string label;
    std::string target;
    // A string and not a JSON value, because one case sends text that does not parse.
    std::string body;
    int status;
    std::string expect;  // a code of the detail object, else a piece of the detail text
  };
  auto json = [](const nlohmann::json& j) { return j.dump(); };
  // Each case changes one thing in an otherwise usable request, so the status and the expected
  // word point to that one check. "yes" is a string where a flag is required.
  const std::vector<Case> cases = {
      {"no action", jean_path, json({{"confirm_merge", false}}), 422, "action"},
      {"unknown action", jean_path, json(edit_body("rename")), 422, "action"},
      {"pseudonym missing", jean_path, json({{"action", "change_pseudonym"}}), 422, "new_pseudonym"},
      {"empty pseudonym", jean_path, json(edit_body("change_pseudonym", "")), 422, "new_pseudonym"},
      {"blank pseudonym", jean_path, json(edit_body("change_pseudonym", " \t ")), 422, "new_pseudonym"},
      {"two lines", jean_path, json(edit_body("change_pseudonym", "A\nB")), 422, "new_pseudonym"},
      {"unknown type", jean_path, json(edit_body("change_type", "VILLE")), 422, "new_entity_type"},
      {"type missing", jean_path, json({{"action", "change_type"}}), 422, "new_entity_type"},
      {"confirm not a flag", jean_path, json({{"action", "deanonymize"}, {"confirm_merge", "yes"}}), 422, "confirm_merge"},
      {"unknown scope", jean_path, json({{"action", "deanonymize"}, {"scope", "all"}}), 422, "scope"},
      {"not JSON", jean_path, "{action", 422, "body"},
      // Plain text of a document could no longer be told from the pseudonym.
      {"pseudonym in the text", jean_path, json(edit_body("change_pseudonym", "TEMOIN_9")), 409, "regeneration_refused_drift"},
      {"merge unconfirmed", jean_path, json(edit_body("change_pseudonym", claire)), 409, "merge_confirmation_required"},
      {"unknown span", "/api/documents/" + documents[0] + "/spans/999999", json(edit_body("deanonymize")), 404, "Span"},
      {"span not a number", "/api/documents/" + documents[0] + "/spans/abc", json(edit_body("deanonymize")), 404, "Span"},
      {"span of another session", "/api/documents/" + documents[0] + "/spans/" + std::to_string(foreign),
       json(edit_body("deanonymize")), 404, "Span"},
      {"unknown document", "/api/documents/nope/spans/" + std::to_string(jean), json(edit_body("deanonymize")), 404, "Document"},
      {"unknown mapping", "/api/sessions/" + session + "/mappings/" + std::to_string(foreign), json(edit_body("deanonymize")),
       404, "Mapping"},
      {"unknown session", "/api/sessions/nope/mappings/" + std::to_string(jean), json(edit_body("deanonymize")), 404, "Session"},
  };
  const nlohmann::json before = state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Uses send so that the body goes out exactly as written in the table, including the broken
    // one.
    HttpResponse r = server->send("PATCH", c.target, c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, c.status) << r.body;
    // The 409 refusals carry a code, which must match exactly. The 422 and 404 ones have a plain
    // text, which only has to mention the field or the object that was not found.
    if (!code_of(r).empty()) {
      EXPECT_EQ(code_of(r), c.expect) << r.body;
    } else {
      EXPECT_NE(detail_text(r).find(c.expect), std::string::npos) << r.body;
    }
  }
  // Compared once after the loop; a change made by one of the refused edits would still be visible
  // here.
  EXPECT_EQ(state(), before);

  // Sent again to look into the detail: the edit was made from the letter, but the offending text
  // is in the note, so documents[1] has to be named.
  HttpResponse drift = server->send("PATCH", jean_path, json(edit_body("change_pseudonym", "TEMOIN_9")),
                                    {{"Content-Type", "application/json"}});
  auto detail = drift.json()["detail"];
  ASSERT_EQ(detail["offenders"].size(), 1u) << drift.body;
  EXPECT_EQ(detail["offenders"][0]["pseudonym"], "TEMOIN_9");
  EXPECT_EQ(detail["offenders"][0]["document_id"], documents[1]);
  EXPECT_EQ(detail["document_id"], documents[1]);
}

TEST_F(EntityEditsTest, ANewTypeTakesAFreshPseudonymOfItsPrefix) {
  // "VILLE_2" already stands in the text: the fresh pseudonym passes over it.
  open_session({{"lettre.txt", kLetter + "Pièce VILLE_2 jointe.\n"}}, {{"LIEU", "VILLE"}});
  // Fixes the starting point: the prefix set for LIEU is VILLE, and Lyon, the only place in the
  // letter, takes number 1.
  ASSERT_EQ(mapping("Lyon")["pseudonym"], "VILLE_1");

  HttpResponse changed = edit_span(documents[0], entity_id("Jean Dupont"), edit_body("change_type", "LIEU"));
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.json()["entity_type"], "LIEU");
  // Number 1 belongs to Lyon and number 2 is already written in the letter, so the first free one
  // is 3.
  EXPECT_EQ(changed.json()["pseudonym"], "VILLE_3");
  EXPECT_EQ(mapping("Jean Dupont")["entity_type"], "LIEU");
  EXPECT_EQ(count(content(documents[0])["anonymized_md"], "VILLE_3"), 2u);
  expect_consistent();

  // The type it already has: nothing changes.
  HttpResponse same = edit_span(documents[0], entity_id("Jean Dupont"), edit_body("change_type", "LIEU"));
  ASSERT_EQ(same.status, 200) << same.body;
  // Still 3: asking for the current type does not use up another number.
  EXPECT_EQ(same.json()["pseudonym"], "VILLE_3");
}

TEST_F(EntityEditsTest, BackToClearTextAsksForTheScopeWhenThePseudonymCoversSeveralTexts) {
  struct Case {
    std::string scope;
    bool claire_in_clear;
  };
  for (const Case& c : {Case{"string", false}, Case{"entity", true}}) {
    SCOPED_TRACE(c.scope);
    // Starts again for each scope, because the first round leaves Jean Dupont in clear text.
    open_session({{"lettre.txt", kLetter}, {"note.txt", kNote}});
    const std::string claire = mapping("Claire Martin")["pseudonym"];
    // Merges the two people first, so that one pseudonym covers two texts and the question of
    // scope arises.
    ASSERT_EQ(edit_mapping(entity_id("Jean Dupont"), edit_body("change_pseudonym", claire, true)).status, 200);

    const nlohmann::json before = state();
    HttpResponse asked = edit_span(documents[0], entity_id("Jean Dupont"), edit_body("deanonymize"));
    ASSERT_EQ(asked.status, 409) << asked.body;
    EXPECT_EQ(code_of(asked), "deanonymize_scope_required");
    // The order counts in this comparison: the text being edited comes first, then the other one
    // behind the same pseudonym.
    EXPECT_EQ(asked.json()["detail"]["strings"], nlohmann::json::array({"Jean Dupont", "Claire Martin"}));
    EXPECT_EQ(state(), before);

    // The empty value and false fill the places of the new pseudonym and the merge flag, which
    // this action does not need; the scope comes last.
    HttpResponse done = edit_span(documents[0], entity_id("Jean Dupont"), edit_body("deanonymize", {}, false, c.scope));
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.json()["is_deanonymized"], true);
    EXPECT_EQ(mapping("Jean Dupont")["is_deanonymized"], true);
    // "string" frees only the text that was edited, so Claire Martin keeps the pseudonym. "entity"
    // frees both.
    EXPECT_EQ(mapping("Claire Martin")["is_deanonymized"], c.claire_in_clear);

    // In clear: the text reads as the original and no span shows a pseudonym for it.
    const auto note = content(documents[1]);
    EXPECT_NE(note["anonymized_md"].get<std::string>().find("Monsieur Jean Dupont"), std::string::npos) << note["anonymized_md"];
    // Compares presence with the expectation, so the same line requires the name in one round and
    // forbids it in the other.
    EXPECT_EQ(note["anonymized_md"].get<std::string>().find("Claire Martin") != std::string::npos, c.claire_in_clear);
    for (const auto& span : note["spans"]) EXPECT_NE(span["original_text"], "Jean Dupont");
    expect_consistent();
  }

  // One text behind the pseudonym: no question.
  HttpResponse lyon = edit_span(documents[0], entity_id("Lyon"), edit_body("deanonymize"));
  ASSERT_EQ(lyon.status, 200) << lyon.body;
  EXPECT_NE(content(documents[0])["anonymized_md"].get<std::string>().find("à Lyon."), std::string::npos);
  expect_consistent();
}

}  // namespace
}  // namespace itest
