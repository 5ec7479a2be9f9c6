// A scripted review of a two-document session as the page makes it (each edit followed by its
// propagation), then undone step by step: after every undo the session is exactly as it was before
// that step, down to the state after processing.
#include <functional>
#include <string>
#include <vector>

#include "review_fixture.hpp"

namespace itest {
namespace {

using ReviewScriptTest = ReviewTest;

TEST_F(ReviewScriptTest, EveryStepIsUndoneBackToTheStateAfterProcessing) {
  open_session({{"lettre.txt",
                 "Monsieur Jean Dupont habite à Lyon. Madame Claire Martin a signé le projet Brocéliande.\n"
                 "Monsieur Jean Dupont confirme.\n"},
                {"note.txt", "Rendez-vous avec Monsieur Paul Durand pour Brocéliande, dans la ville de lyon.\n"}});
  const std::string letter = documents[0];
  std::vector<nlohmann::json> states = {state()};

  // An edit from the letter's popup, then the propagation the page sends with the answer.
  auto edit_and_propagate = [&](const std::string& text, const nlohmann::json& body) {
    HttpResponse edited = edit_span(letter, entity_id(text), body);
    ASSERT_EQ(edited.status, 200) << edited.body;
    if (body["action"] != "deanonymize") {
      HttpResponse propagated = propagate(text, edited.json()["pseudonym"], edited.json()["entity_type"]);
      ASSERT_EQ(propagated.status, 200) << propagated.body;
    }
  };
  struct Step {
    std::string label;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"change a pseudonym", [&] { edit_and_propagate("Jean Dupont", edit_body("change_pseudonym", "Témoin A")); }},
      {"merge two entities", [&] { edit_and_propagate("Paul Durand", edit_body("change_pseudonym", "Témoin A", true)); }},
      {"merge a third", [&] { edit_and_propagate("Claire Martin", edit_body("change_pseudonym", "Témoin A", true)); }},
      {"back to clear, this text", [&] { edit_and_propagate("Jean Dupont", edit_body("deanonymize", {}, false, "string")); }},
      {"back to clear, the entity", [&] { edit_and_propagate("Paul Durand", edit_body("deanonymize", {}, false, "entity")); }},
      {"anonymize a selection", [&] {
         HttpResponse selected = select(letter, "Brocéliande");
         ASSERT_EQ(selected.status, 200) << selected.body;
         ASSERT_EQ(propagate("Brocéliande", selected.json()["pseudonym"], selected.json()["entity_type"]).json()["occurrences_added"], 1);
       }},
      {"change a type, propagated", [&] { edit_and_propagate("Lyon", edit_body("change_type", "ORGANISATION")); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    step.run();
    states.push_back(state());
    EXPECT_NE(states.back(), states[states.size() - 2]) << "the step changed nothing";
    expect_consistent();
  }
  // Both scopes did what they say: after them the three texts read in clear in both documents.
  for (const auto& c : states.back()["contents"])
    for (const char* name : {"Jean Dupont", "Claire Martin", "Paul Durand"}) {
      if (c["original_md"].get<std::string>().find(name) != std::string::npos) {
        EXPECT_NE(c["anonymized_md"].get<std::string>().find(name), std::string::npos) << name;
      }
    }

  for (std::size_t k = steps.size(); k > 0; --k) {
    SCOPED_TRACE("undo of: " + steps[k - 1].label);
    HttpResponse undone = undo(letter);
    ASSERT_EQ(undone.status, 204) << undone.body;
    EXPECT_EQ(state(), states[k - 1]);
    expect_consistent();
  }
  HttpResponse nothing = undo(letter);
  EXPECT_EQ(nothing.status, 409) << nothing.body;
  EXPECT_EQ(detail_text(nothing), "Nothing to undo in this document");
  EXPECT_EQ(state(), states.front());
}

}  // namespace
}  // namespace itest
