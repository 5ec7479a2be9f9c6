// The session's dictionary: every entity listed with its flags; terms added by hand anonymized in
// every document now and in every later upload, ahead of detection; the two refusals the page knows.
#include <string>
#include <vector>

#include "review_fixture.hpp"

namespace itest {
namespace {

using DictionaryTest = ReviewTest;

// Adds terms to a session's dictionary over HTTP, then reads back the mappings and the anonymized
// Markdown to see what changed. Each test calls open_session first, because the helpers work on
// the session and documents it sets up. In the first test the order matters: terms pile up, and
// the later upload is checked against the pseudonyms saved before it. Refusals are judged by
// comparing the state before and after.
const std::string kContract = "Monsieur Jean Dupont a reçu le prix Jean Dupont à Lyon. Le projet brocéliande avance.\n";
const std::string kNote = "Brocéliande, encore.\n";

TEST_F(DictionaryTest, TermsAreAnonymizedNowAndInLaterUploadsAheadOfDetection) {
  open_session({{"contrat.txt", kContract}, {"note.txt", kNote}});

  // The blanks around the term are trimmed. It then has to match "brocéliande" in the contract and
  // "Brocéliande" in the note, so the match ignores case.
  HttpResponse project = add_term("  Brocéliande ");
  ASSERT_EQ(project.status, 201) << project.body;
  EXPECT_EQ(project.json()["original_text"], "Brocéliande");
  EXPECT_EQ(project.json()["entity_type"], "PERSONNE");  // detected: nothing else recognises it
  EXPECT_EQ(project.json()["is_manual"], true);
  const std::string project_pseudonym = project.json()["pseudonym"];
  for (const auto& document : documents) {
    const std::string text = content(document)["anonymized_md"];
    // Leaves off the first letter so that one search covers both the capital and the small b.
    EXPECT_EQ(text.find("rocéliande"), std::string::npos) << text;
    EXPECT_NE(text.find(project_pseudonym), std::string::npos) << text;
  }
  expect_consistent();

  // A term over a detected name takes its place.
  HttpResponse award = add_term("prix Jean Dupont", "ORGANISATION");
  ASSERT_EQ(award.status, 201) << award.body;
  const std::string award_pseudonym = award.json()["pseudonym"];
  EXPECT_EQ(award_pseudonym.rfind("ORGANISATION_", 0), 0u);
  const std::string contract = content(documents[0])["anonymized_md"];
  // The contract holds the name twice. After "Monsieur" it keeps the person's pseudonym; inside
  // "prix Jean Dupont" the term covers it. Position 0 makes rfind compare the whole opening of the
  // text, so the order of the replacements is checked too.
  EXPECT_EQ(contract.rfind("Monsieur " + mapping("Jean Dupont")["pseudonym"].get<std::string>() + " a reçu le " + award_pseudonym + " à", 0),
            0u) << contract;
  // The type given wins over what detection would say; a term inside a longer finding leaves it whole.
  ASSERT_EQ(add_term("Paris", "ORGANISATION").status, 201);
  // "Dupont" lies within the detected "Jean Dupont" and within the award, and must split neither
  // of them.
  ASSERT_EQ(add_term("Dupont", "ORGANISATION").status, 201);
  expect_consistent();

  // Comes after the four terms were added. "Prix" with a capital and "BROCELIANDE" without its
  // accent must still find the terms entered with another spelling.
  auto later = add_documents({{"suite.txt",
                               "Le Prix Jean Dupont est remis à Paris. Madame Claire Martin signe pour BROCELIANDE.\n"
                               "Monsieur Jean Dupont répond.\n"}});
  ASSERT_EQ(later.size(), 1u);
  const std::string text = content(later[0])["anonymized_md"];
  EXPECT_EQ(text.rfind("Le " + award_pseudonym + " est remis à " + mapping("Paris")["pseudonym"].get<std::string>(), 0), 0u) << text;
  // Claire Martin was never added as a term: detection still runs beside the dictionary on a later
  // upload.
  EXPECT_NE(text.find("Madame " + mapping("Claire Martin")["pseudonym"].get<std::string>()), std::string::npos) << text;
  EXPECT_NE(text.find(project_pseudonym), std::string::npos) << text;
  // The longer detected name wins over the term "Dupont" here as well, so the person keeps the
  // pseudonym of the first document.
  EXPECT_NE(text.find("Monsieur " + mapping("Jean Dupont")["pseudonym"].get<std::string>() + " répond"), std::string::npos) << text;
  expect_consistent();
}

TEST_F(DictionaryTest, EveryEntityIsListedWithItsFlags) {
  open_session({{"contrat.txt", kContract}});
  // Gives Lyon its flag by an edit, not by a term, so it must be listed as deanonymized but not as
  // manual.
  ASSERT_EQ(edit_span(documents[0], entity_id("Lyon"), edit_body("deanonymize")).status, 200);
  ASSERT_EQ(add_term("Brocéliande").status, 201);

  struct Expect {
    std::string text;
    bool deanonymized;
    bool manual;
  };
  auto all = mappings();
  for (const Expect& e : {Expect{"Lyon", true, false}, Expect{"Brocéliande", false, true}, Expect{"Jean Dupont", false, false}}) {
    SCOPED_TRACE(e.text);
    // Must come before the lookup below, since operator[] would add an empty entry for a missing
    // key.
    ASSERT_TRUE(all.count(e.text));
    const auto& m = all[e.text];
    EXPECT_EQ(m["is_deanonymized"], e.deanonymized);
    EXPECT_EQ(m["is_manual"], e.manual);
    EXPECT_TRUE(m["id"].is_number_integer() && m["entity_type"].is_string() && m["pseudonym"].is_string()) << m;
  }
  EXPECT_EQ(server->get("/api/sessions/nope/mappings").status, 404);
}

TEST_F(DictionaryTest, RefusedTermsSayWhyAndChangeNothing) {
  open_session({{"contrat.txt", kContract}});
  const nlohmann::json jean = mapping("Jean Dupont");
  struct Case {
    std::string label;
    nlohmann::json body;
    int status;
    std::string code;       // of the detail object, when the page reacts to it
    std::string in_detail;  // else a piece of the detail text
  };
  // "--- ! …" counts as empty because it holds no letter or digit. "jean  DUPONT" counts as known
  // although its case and spacing differ from the detected name.
  const std::vector<Case> cases = {
      {"empty", {{"original_text", ""}, {"entity_type", nullptr}}, 422, "dictionary_entry_empty", ""},
      {"blank", {{"original_text", "  \t"}, {"entity_type", nullptr}}, 422, "dictionary_entry_empty", ""},
      {"punctuation", {{"original_text", "--- ! …"}, {"entity_type", "PERSONNE"}}, 422, "dictionary_entry_empty", ""},
      {"known text", {{"original_text", "jean  DUPONT"}, {"entity_type", nullptr}}, 409, "already_in_dictionary", ""},
      {"no text", {{"entity_type", nullptr}}, 422, "", "original_text"},
      {"unknown type", {{"original_text", "Carnac"}, {"entity_type", "VILLE"}}, 422, "", "entity_type"},
  };
  const nlohmann::json before = state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HttpResponse r = server->post_json("/api/sessions/" + session + "/mappings", c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    // For the cases without a code this also requires that the answer carries none; the detail
    // text must then name the field at fault.
    EXPECT_EQ(code_of(r), c.code) << r.body;
    if (c.code.empty()) {
      EXPECT_NE(detail_text(r).find(c.in_detail), std::string::npos) << r.body;
    }
    if (c.code == "already_in_dictionary") {
      EXPECT_EQ(r.json()["detail"]["original_text"], "Jean Dupont");
      // The refusal hands back the existing entry in its stored spelling, not in the one that was
      // sent.
      EXPECT_EQ(r.json()["detail"]["pseudonym"], jean["pseudonym"]);
    }
  }
  // One comparison after the loop covers all the refusals, since a change made by one of them
  // would still show here.
  EXPECT_EQ(state(), before);
  EXPECT_EQ(server->post_json("/api/sessions/nope/mappings", {{"original_text", "Carnac"}}).status, 404);
}

}  // namespace
}  // namespace itest
