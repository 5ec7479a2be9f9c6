// Undo per document: nothing to undo, steps of other documents left alone, and the refusals when a
// later change has built on the step (rather than undoing it halfway).
#include <functional>
#include <string>
#include <vector>

#include "review_fixture.hpp"

namespace itest {
namespace {

using UndoTest = ReviewTest;

// Both texts name Brocéliande, so a step propagated from the letter reaches the note; each person
// stands in one text only.
const std::string kLetter = "Monsieur Jean Dupont a lancé le projet Brocéliande.\n";
const std::string kNote = "Rendez-vous avec Monsieur Paul Durand pour Brocéliande.\n";

TEST_F(UndoTest, OnlyTheDocumentsOwnStepsAreUndone) {
  open_session({{"lettre.txt", kLetter}, {"note.txt", kNote}});
  HttpResponse none = undo(documents[0]);
  EXPECT_EQ(none.status, 409) << none.body;
  EXPECT_EQ(detail_text(none), "Nothing to undo in this document");
  EXPECT_EQ(undo("no-such-document").status, 404);

  // A dictionary edit belongs to the session, an edit of the note to the note.
  const std::string paul = mapping("Paul Durand")["pseudonym"];
  // Made through the dictionary, so the letter has no step of its own although Jean Dupont stands
  // in it: its undo below gives 409.
  ASSERT_EQ(edit_mapping(entity_id("Jean Dupont"), edit_body("change_pseudonym", "Témoin A")).status, 200);
  ASSERT_EQ(edit_span(documents[1], entity_id("Paul Durand"), edit_body("change_pseudonym", "Témoin B")).status, 200);
  const nlohmann::json edited = state();
  EXPECT_EQ(undo(documents[0]).status, 409);
  EXPECT_EQ(state(), edited);

  // Takes back Témoin B only; the dictionary's Témoin A stays.
  ASSERT_EQ(undo(documents[1]).status, 204);
  EXPECT_EQ(mapping("Paul Durand")["pseudonym"], paul);
  EXPECT_EQ(mapping("Jean Dupont")["pseudonym"], "Témoin A");
  // Undo passes over a change that changed nothing.
  ASSERT_EQ(edit_span(documents[1], entity_id("Paul Durand"), edit_body("change_type", "PERSONNE")).status, 200);
  // The rename is already undone and the type edit does not count, so no step is left.
  EXPECT_EQ(undo(documents[1]).status, 409);
  expect_consistent();
}

// Each case opens a session, builds a step on the letter and a later change over it, then checks
// that undoing the letter gives 409 with the right details and leaves the state as it was.
TEST_F(UndoTest, AStepALaterChangeBuiltOnIsRefusedAndLeftWhole) {
  struct Case {
    // Filled in while the case runs, since document ids and pseudonyms are known only then.
    std::string label;
    // Makes the step from the letter, then the later change; gives what the refusal must say.
    std::function<void(nlohmann::json& expected)> build;
    std::string code;
  };
  // With propagated false the selection stays in the letter; with true the note takes the same
  // pseudonym.
  auto select_project = [&](bool propagated) {
    HttpResponse selected = select(documents[0], "Brocéliande");
    ASSERT_EQ(selected.status, 200) << selected.body;
    if (propagated) {
      ASSERT_EQ(propagate("Brocéliande", selected.json()["pseudonym"], "PERSONNE").status, 200);
    }
  };
  const std::vector<Case> cases = {
      {"the other document renamed what the step propagated there",
       [&](nlohmann::json& expected) {
         select_project(true);
         // The note now shows Projet X where the letter's step had put its own pseudonym, so the
         // refusal names that new value and the note.
         ASSERT_EQ(edit_span(documents[1], entity_id("Brocéliande"), edit_body("change_pseudonym", "Projet X")).status, 200);
         expected = {{"pseudonym", "Projet X"}, {"document_id", documents[1]}};
       },
       "undo_refused_drift"},
      {"a later upload used the entity the step made",
       [&](nlohmann::json& expected) {
         select_project(false);
         // Nothing was propagated here, so this upload is what ties the entity to a second
         // document.
         auto later = add_documents({{"suite.txt", "Brocéliande continue.\n"}});
         expected = {{"pseudonym", mapping("Brocéliande")["pseudonym"]}, {"document_id", later.at(0)}};
       },
       "undo_refused_drift"},
      {"the dictionary renamed the entity since",
       [&](nlohmann::json& expected) {
         ASSERT_EQ(edit_span(documents[0], entity_id("Jean Dupont"), edit_body("change_pseudonym", "Témoin A")).status, 200);
         // The letter's step left Témoin A and the dictionary then set Témoin B. That change
         // belongs to no document, so no document_id is expected, which the loop checks too.
         ASSERT_EQ(edit_mapping(entity_id("Jean Dupont"), edit_body("change_pseudonym", "Témoin B")).status, 200);
         expected = {{"pseudonym", "Témoin B"}};
       },
       "undo_refused_drift"},
      {"the pseudonym to give back is another entity's now",
       [&](nlohmann::json& expected) {
         const std::string old = mapping("Jean Dupont")["pseudonym"];
         ASSERT_EQ(edit_span(documents[0], entity_id("Jean Dupont"), edit_body("change_pseudonym", "Témoin A")).status, 200);
         // The order matters: the letter's rename frees the old pseudonym before Paul Durand takes
         // it. Undoing the letter would then give two entities the same one.
         ASSERT_EQ(edit_span(documents[1], entity_id("Paul Durand"), edit_body("change_pseudonym", old)).status, 200);
         expected = {{"pseudonym", old}, {"document_id", documents[1]}};
       },
       "undo_refused_drift"},
      {"the pseudonym to give back stands as plain text in a later upload",
       [&](nlohmann::json& expected) {
         const std::string old = mapping("Jean Dupont")["pseudonym"];
         ASSERT_EQ(edit_span(documents[0], entity_id("Jean Dupont"), edit_body("change_pseudonym", "Témoin A")).status, 200);
         auto later = add_documents({{"reponse.txt", "Réponse du modèle : " + old + " a signé.\n"}});
         // One offender is expected, with its file name. Here the old pseudonym is ordinary text
         // of the upload, not an entity's, and the refusal has a code of its own.
         expected = {{"offenders", {{{"pseudonym", old}, {"document_id", later.at(0)}, {"filename", "reponse.txt"}}}},
                     {"document_id", later.at(0)}};
       },
       "regeneration_refused_drift"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The builders read documents when they are called, so the session must be opened first;
    // documents[0] is the letter and documents[1] the note.
    open_session({{"lettre.txt", kLetter}, {"note.txt", kNote}});
    nlohmann::json expected;
    c.build(expected);
    // A failed ASSERT inside a builder leaves only that lambda, so without this check the test
    // would go on with a half-built case.
    if (HasFatalFailure()) return;
    // Taken after the later change, so the comparison below shows that the refused undo altered
    // neither that change nor the step.
    const nlohmann::json before = state();
    HttpResponse refused = undo(documents[0]);
    ASSERT_EQ(refused.status, 409) << refused.body;
    EXPECT_EQ(code_of(refused), c.code) << refused.body;
    // Only the members a case names are compared; others in the detail do not fail it.
    for (const auto& [member, value] : expected.items()) EXPECT_EQ(refused.json()["detail"][member], value) << member;
    if (!expected.contains("document_id")) {
      EXPECT_FALSE(refused.json()["detail"].contains("document_id")) << refused.body;
    }
    EXPECT_EQ(state(), before);
  }
}

TEST_F(UndoTest, OnceTheLaterChangeIsUndoneTheStepCanBe) {
  open_session({{"lettre.txt", kLetter}, {"note.txt", kNote}});
  // Taken before the selection, so the last comparison covers the entity, its propagation and the
  // rename together.
  const nlohmann::json initial = state();
  HttpResponse selected = select(documents[0], "Brocéliande");
  ASSERT_EQ(selected.status, 200) << selected.body;
  ASSERT_EQ(propagate("Brocéliande", selected.json()["pseudonym"], "PERSONNE").status, 200);
  ASSERT_EQ(edit_span(documents[1], entity_id("Brocéliande"), edit_body("change_pseudonym", "Projet X")).status, 200);
  ASSERT_EQ(undo(documents[0]).status, 409);

  // Newest first: with the note's rename gone, the note again holds what the letter's step gave
  // it, and the undo refused above goes through.
  ASSERT_EQ(undo(documents[1]).status, 204);
  // One undo takes back the selection and its propagation to the note together.
  ASSERT_EQ(undo(documents[0]).status, 204);
  EXPECT_EQ(state(), initial);
  expect_consistent();
}

}  // namespace
}  // namespace itest
