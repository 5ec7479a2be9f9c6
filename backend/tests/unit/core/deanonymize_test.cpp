// Pseudonyms back to their originals: whole tokens only, the longest first, one pass; and which
// original a pseudonym shared by merged entities gives back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/deanonymize.hpp"
#include "store/term_match.hpp"

namespace brisel::store {
namespace {

Deanonymizer session_like() {
  return Deanonymizer({{"PERSONNE_1", "Jean Dupont"},
                       {"PERSONNE_12", "Paul Martin"},
                       {"EMAIL_1", "jean.dupont@exemple.fr"},
                       {"CLIENT", "Hélène Castaing"},
                       {"CLIENT VIP", "Léa Nguyen"},
                       {"LIEU_1", "Besançon"}});
}

TEST(Deanonymizer, ReplacesWholeTokensOnly) {
  const Deanonymizer clear = session_like();
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"PERSONNE_1 et PERSONNE_12 ont signé.", "Jean Dupont et Paul Martin ont signé."},
      {"PERSONNE_12", "Paul Martin"},
      {"PERSONNE_123 n'existe pas", "PERSONNE_123 n'existe pas"},
      {"XPERSONNE_1, PERSONNE_1a, PERSONNE_1é, 2PERSONNE_1", "XPERSONNE_1, PERSONNE_1a, PERSONNE_1é, 2PERSONNE_1"},
      {"PERSONNE_1_2 reste", "PERSONNE_1_2 reste"},
      {"(PERSONNE_1), PERSONNE_1. PERSONNE_1's l'PERSONNE_1", "(Jean Dupont), Jean Dupont. Jean Dupont's l'Jean Dupont"},
      {"PERSONNE_1-LIEU_1", "Jean Dupont-Besançon"},
      // Emphasis around a pseudonym (Markdown) does not hide it.
      {"_PERSONNE_1_ et **EMAIL_1** et __LIEU_1__", "_Jean Dupont_ et **jean.dupont@exemple.fr** et __Besançon__"},
      // Exact: another case is another word.
      {"personne_1 Personne_1", "personne_1 Personne_1"},
      // A pseudonym with a blank in it: the longest that stands there wins.
      {"CLIENT VIP et CLIENT, CLIENT VIPS", "Léa Nguyen et Hélène Castaing, Hélène Castaing VIPS"},
      {"Rien à remplacer 😀 ici.\r\n", "Rien à remplacer 😀 ici.\r\n"},
      {"", ""},
      {"😀PERSONNE_1😀", "😀Jean Dupont😀"},
  };
  for (const auto& c : cases) EXPECT_EQ(clear.apply(c.text), c.expected) << c.text;
}

TEST(Deanonymizer, AnOriginalPutInIsNotReadAgain) {
  const Deanonymizer clear({{"A_1", "A_2"}, {"A_2", "B"}});
  EXPECT_EQ(clear.apply("A_1 A_2"), "A_2 B");
}

TEST(Deanonymizer, ThousandsOfPseudonymsSharingPrefixes) {
  std::vector<PseudonymOriginal> pairs;
  for (int n = 1; n <= 5000; ++n) pairs.push_back({"PERSONNE_" + std::to_string(n), "Nom" + std::to_string(n)});
  const Deanonymizer clear(std::move(pairs));
  EXPECT_EQ(clear.apply("PERSONNE_4999, PERSONNE_5000 et PERSONNE_50001; PERSONNE_7."),
            "Nom4999, Nom5000 et PERSONNE_50001; Nom7.");
}

EntityRecord entity(std::int64_t id, std::string original, std::string pseudonym, bool in_clear = false) {
  return EntityRecord{id, "s", "PERSONNE", std::move(original), std::move(pseudonym), in_clear, false};
}

TEST(OriginalsByPseudonym, MergedEntitiesGiveTheirFullestTextBack) {
  struct Case {
    const char* what;
    std::vector<EntityRecord> entities;
    std::string expected;  // the original for PERSONNE_1
  };
  const std::vector<Case> cases = {
      {"one entity", {entity(1, "Dupont", "PERSONNE_1")}, "Dupont"},
      {"the longest", {entity(1, "Dupont", "PERSONNE_1"), entity(2, "Jean Dupont", "PERSONNE_1")}, "Jean Dupont"},
      {"length in characters, not bytes", {entity(1, "Émile Zoé", "PERSONNE_1"), entity(2, "Emile Zoe.", "PERSONNE_1")},
       "Emile Zoe."},
      {"a tie goes to the oldest", {entity(7, "Marie", "PERSONNE_1"), entity(3, "MARIE", "PERSONNE_1")}, "MARIE"},
      {"one shown in clear gives way",
       {entity(1, "Jean Dupont", "PERSONNE_1", true), entity(2, "Dupont", "PERSONNE_1")}, "Dupont"},
      {"all shown in clear still count", {entity(1, "Jean Dupont", "PERSONNE_1", true)}, "Jean Dupont"},
  };
  for (const auto& c : cases) {
    auto pairs = originals_by_pseudonym(c.entities);
    ASSERT_EQ(pairs.size(), 1u) << c.what;
    EXPECT_EQ(pairs[0].pseudonym, "PERSONNE_1") << c.what;
    EXPECT_EQ(pairs[0].original, c.expected) << c.what;
  }
}

// The drift checks ask whether a pseudonym already stands in a text; they must read a text the way
// deanonymizing does, or a pseudonym they let through would later be turned into someone's name.
TEST(Deanonymizer, TheDriftCheckReadsTokensTheSameWay) {
  const Deanonymizer clear(std::vector<PseudonymOriginal>{{"PERSONNE_1", "X"}});
  const std::vector<std::string> texts = {
      "PERSONNE_1",    "_PERSONNE_1_", "__PERSONNE_1__", "*PERSONNE_1*", "PERSONNE_1_2", "A_PERSONNE_1",
      "PERSONNE_12",   "PERSONNE_1é",  "éPERSONNE_1",    "PERSONNE_1-2", "(PERSONNE_1)", "PERSONNE_1\u0301",
      "x_PERSONNE_1_", "PERSONNE_1__", "3_PERSONNE_1"};
  for (const std::string& text : texts) {
    const bool replaced = clear.apply(text) != text;
    bool stands = false;
    for (auto at = text.find("PERSONNE_1"); at != std::string::npos; at = text.find("PERSONNE_1", at + 1))
      stands = stands || stands_as_token(text, at, at + 10);
    EXPECT_EQ(stands, replaced) << text;
  }
}

}  // namespace
}  // namespace brisel::store
