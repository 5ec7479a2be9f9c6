// Anonymizing a selection (whole words of that document, type recognised when it can be) and
// propagating an entity to the free places of its text in every document of the session.
#include <string>
#include <vector>

#include "review_fixture.hpp"

namespace itest {
namespace {

using MarkingTest = ReviewTest;

// Counts places that do not overlap, since the search resumes after the piece just found: "aa" is
// found once in "aaa". The piece must not be empty, because the search would then find the same
// position again and never end.
std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// The first sentences hold the name as typed, the name in capitals without its accent, and a
// plural that must not match. "bordeaux" is in lower case on purpose, and Lyon stands once as a
// word.
const std::string kProject =
    "Le projet Brocéliande avance. BROCELIANDE reste secret, mais les Brocéliandes non. Le vin de bordeaux.\n"
    "Monsieur Jean Dupont habite à Lyon.\n";
// The name opens this text, which lets a test check the start of the anonymized document. Lyon
// occurs twice, once inside the address and once as a word of its own.
const std::string kMail = "Brocéliande aussi. Écrire à contact@lyon.fr pour Lyon.\n";

TEST_F(MarkingTest, ASelectionMarksItsWholeWordsInThatDocumentAndPropagationTheRest) {
  open_session({{"projet.txt", kProject}, {"courriel.txt", kMail}});

  // The blanks around the selected text must not reach the stored entity, whose original text is
  // compared without them below.
  HttpResponse selected = select(documents[0], "  Brocéliande ");
  ASSERT_EQ(selected.status, 200) << selected.body;
  const auto entity = selected.json();
  EXPECT_EQ(entity["original_text"], "Brocéliande");
  EXPECT_EQ(entity["entity_type"], "PERSONNE");  // nothing recognises it
  const std::string pseudonym = entity["pseudonym"];
  EXPECT_EQ(mapping("Brocéliande")["is_manual"], true);
  // Case and accents aside, whole words only; the other document waits for the propagation.
  const std::string project = content(documents[0])["anonymized_md"];
  // The two places are "Brocéliande" and "BROCELIANDE", under one pseudonym. The plural stays in
  // clear because the match would end in the middle of a word.
  EXPECT_EQ(count(project, pseudonym), 2u) << project;
  EXPECT_NE(project.find("les Brocéliandes non"), std::string::npos) << project;
  EXPECT_NE(content(documents[1])["anonymized_md"].get<std::string>().find("Brocéliande aussi"), std::string::npos);
  expect_consistent();

  HttpResponse wine = select(documents[0], "bordeaux");
  ASSERT_EQ(wine.status, 200) << wine.body;
  EXPECT_EQ(wine.json()["entity_type"], "LIEU");  // recognised on its own
  expect_consistent();

  HttpResponse propagated = propagate("Brocéliande", pseudonym, "PERSONNE");
  ASSERT_EQ(propagated.status, 200) << propagated.body;
  // Only the place in the mail is still free, as the selection has already taken both places in
  // the project.
  EXPECT_EQ(propagated.json()["occurrences_added"], 1);
  // Searching backwards from position 0 can match at the start only, so this asks whether the mail
  // begins with the pseudonym.
  EXPECT_EQ(content(documents[1])["anonymized_md"].get<std::string>().rfind(pseudonym + " aussi", 0), 0u);
  // Repeating the propagation finds no free place left, so it succeeds and adds nothing.
  EXPECT_EQ(propagate("Brocéliande", pseudonym, "PERSONNE").json()["occurrences_added"], 0);
  expect_consistent();

  // "lyon" inside the e-mail address belongs to the address: propagation never cuts into an entity.
  const nlohmann::json lyon = mapping("Lyon");
  ASSERT_EQ(propagate("Lyon", lyon["pseudonym"], "LIEU").status, 200);
  const auto mail = content(documents[1]);
  // Leaving out the first letter lets one search cover both "Lyon" and the "lyon" of the address.
  EXPECT_EQ(mail["anonymized_md"].get<std::string>().find("yon"), std::string::npos) << mail["anonymized_md"];
  bool address_whole = false;
  // One span must carry the full address. Had the propagation cut into it, no span would have this
  // original text.
  for (const auto& span : mail["spans"]) address_whole |= span["original_text"] == "contact@lyon.fr";
  EXPECT_TRUE(address_whole) << mail["spans"];
  expect_consistent();
}

TEST_F(MarkingTest, SelectingATextShownInClearHidesItAgain) {
  open_session({{"projet.txt", kProject}});
  // The entity starts hidden, so it is first put in clear. The check that follows makes sure of
  // it, as the test would otherwise pass without hiding anything.
  ASSERT_EQ(edit_span(documents[0], entity_id("Lyon"), edit_body("deanonymize")).status, 200);
  ASSERT_NE(content(documents[0])["anonymized_md"].get<std::string>().find("à Lyon."), std::string::npos);

  HttpResponse selected = select(documents[0], "Lyon");
  ASSERT_EQ(selected.status, 200) << selected.body;
  EXPECT_EQ(selected.json()["is_deanonymized"], false);
  EXPECT_EQ(mapping("Lyon")["is_deanonymized"], false);
  // The preposition before the pseudonym ties it to the place where Lyon stood in the sentence.
  EXPECT_NE(content(documents[0])["anonymized_md"].get<std::string>().find("à " + selected.json()["pseudonym"].get<std::string>()),
            std::string::npos);
  expect_consistent();
}

TEST_F(MarkingTest, RefusedSelectionsAndPropagationsNameTheProblemAndChangeNothing) {
  open_session({{"projet.txt", kProject}, {"courriel.txt", kMail}});
  // A pseudonym that really belongs to Lyon keeps the propagation cases from failing on it when
  // they are about another field.
  const std::string lyon = mapping("Lyon")["pseudonym"];
  const std::string selection = "/api/documents/" + documents[0] + "/anonymize-selection";
  const std::string mail_selection = "/api/documents/" + documents[1] + "/anonymize-selection";
  const std::string propagation = "/api/sessions/" + session + "/propagate";
  struct Case {
    std::string label;
    std::string target;
    nlohmann::json body;
    int status;
    // A piece the error's detail must contain, mostly the name of the field at fault.
    std::string in_detail;
  };
  // "contact" goes to the mail because it occurs there inside the address alone, and "Brocéliand"
  // is a real word less its last letter. Both texts are present in their document, yet offer no
  // whole free word to mark.
  const std::vector<Case> cases = {
      {"empty selection", selection, {{"text", ""}, {"start", 0}, {"end", 0}}, 422, "text"},
      {"blank selection", selection, {{"text", " \n\t "}, {"start", 0}, {"end", 4}}, 422, "text"},
      {"no letter or digit", selection, {{"text", "—"}, {"start", 0}, {"end", 1}}, 422, "text"},
      {"no text", selection, {{"start", 0}, {"end", 0}}, 422, "text"},
      {"not in the document", selection, {{"text", "Carnac"}, {"start", 0}, {"end", 6}}, 422, "text"},
      {"only inside an entity", mail_selection, {{"text", "contact"}, {"start", 0}, {"end", 7}}, 422, "text"},
      {"part of a word", selection, {{"text", "Brocéliand"}, {"start", 0}, {"end", 10}}, 422, "text"},
      {"unknown document", "/api/documents/nope/anonymize-selection", {{"text", "Lyon"}}, 404, "Document"},
      {"unknown text", propagation, {{"original_text", "Carnac"}, {"pseudonym", lyon}, {"entity_type", "LIEU"}}, 404, "Entity"},
      {"another pseudonym", propagation, {{"original_text", "Lyon"}, {"pseudonym", "LIEU_99"}, {"entity_type", "LIEU"}}, 422, "pseudonym"},
      {"no text to propagate", propagation, {{"pseudonym", lyon}, {"entity_type", "LIEU"}}, 422, "original_text"},
      {"no pseudonym", propagation, {{"original_text", "Lyon"}, {"entity_type", "LIEU"}}, 422, "pseudonym"},
      {"unknown type", propagation, {{"original_text", "Lyon"}, {"pseudonym", lyon}, {"entity_type", "VILLE"}}, 422, "entity_type"},
      {"foreign document", propagation,
       {{"original_text", "Lyon"}, {"pseudonym", lyon}, {"entity_type", "LIEU"}, {"document_id", "nope"}}, 422, "document_id"},
      {"unknown session", "/api/sessions/nope/propagate", {{"original_text", "Lyon"}, {"pseudonym", lyon}}, 404, "Session"},
  };
  // Taken once before the loop and compared after it, so a change left by any of the refused
  // requests shows up at the end.
  const nlohmann::json before = state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HttpResponse r = server->post_json(c.target, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_NE(detail_text(r).find(c.in_detail), std::string::npos) << r.body;
  }
  EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace itest
