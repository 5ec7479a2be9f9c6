// The analyzer on short texts: which pieces it finds, of which type, with which exact byte range.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "detect/analyzer.hpp"

namespace brisel::detect {
namespace {

// Loaded on the first call and shared by the tests that analyse or classify text. A function-local
// static is initialised once even if several threads arrive together.
const Analyzer& analyzer() {
  static const std::unique_ptr<Analyzer> instance = Analyzer::load();
  return *instance;
}

// The found pieces as "TYPE:text", in order.
std::vector<std::string> found(std::string_view text) {
  std::vector<std::string> out;
  for (const Finding& f : analyzer().analyze(text)) {
    out.push_back(f.type + ":" + std::string(text.substr(f.start, f.end - f.start)));
  }
  return out;
}

// Type and text must both match exactly, so a range one character too long or too short fails.
// Other findings in the same text are allowed.
bool has(std::string_view text, const std::string& expected) {
  for (const auto& f : found(text)) {
    if (f == expected) return true;
  }
  return false;
}

// Serves the failure messages, where brackets make stray spaces at the edge of a finding visible.
std::string joined(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& i : items) s += "[" + i + "] ";
  return s;
}

// One test below, on numbers that fail their rule, puts a bare type in `finding` and requires that
// it is not found.
struct Expect {
  std::string text;
  std::string finding;  // "TYPE:text" that must be found
};

// Loads an instance of its own, so a failed load is reported here as a null pointer. The count
// must change along with the list of types, and the lower-case name shows that type names are
// case-sensitive.
TEST(Analyzer, LoadsAndKnowsItsTypes) {
  ASSERT_NE(Analyzer::load(), nullptr);
  EXPECT_EQ(entity_types().size(), 17u);
  EXPECT_TRUE(is_entity_type("ADRESSE_IP"));
  EXPECT_FALSE(is_entity_type("personne"));
}

// Identifiers are accepted grouped or run together, and the finding keeps the spacing of the text
// but not the punctuation after it. The numbers satisfy their check rules. For the NIR 1 84 12 75
// 115 423 22, the first thirteen digits leave 75 modulo 97, and 97 - 75 is the key 22. In a
// Corsican NIR, 2A counts as 19 and 2B as 18 before the division. SIRET 35600000000001 has a Luhn
// sum of 15 and is still accepted; its plain digit sum, 3+5+6+1, is a multiple of five.
TEST(Analyzer, FindsValidatedIdentifiers) {
  const Expect cases[] = {
      {"IBAN : FR76 3000 6000 0112 3456 7890 189.", "IBAN:FR76 3000 6000 0112 3456 7890 189"},
      {"Compte FR7630006000011234567890189 ouvert", "IBAN:FR7630006000011234567890189"},
      {"Konto DE89 3704 0044 0532 0130 00 bei", "IBAN:DE89 3704 0044 0532 0130 00"},
      {"account GB82 WEST 1234 5698 7654 32, sort", "IBAN:GB82 WEST 1234 5698 7654 32"},
      {"NIR 1 84 12 75 115 423 22 du salarié", "NIR:1 84 12 75 115 423 22"},
      {"n° de sécurité sociale 290052A00401266", "NIR:290052A00401266"},
      {"immatriculé 1 75 11 2B 123 456 64.", "NIR:1 75 11 2B 123 456 64"},
      {"SIREN 732 829 320 ;", "SIREN:732 829 320"},
      {"SIRET : 732 829 320 00009", "SIRET:732 829 320 00009"},
      {"établissement 35600000000001 (La Poste)", "SIRET:35600000000001"},
      {"TVA intracommunautaire FR 44 732 829 320", "TVA:FR 44 732 829 320"},
      {"VAT FR44732829320.", "TVA:FR44732829320"},
      {"inscrite au RCS Paris 732 829 320.", "RCS:RCS Paris 732 829 320"},
      {"R.C.S. Lyon B 552 100 554", "RCS:R.C.S. Lyon B 552 100 554"},
      {"immatriculée au RCS de Nanterre sous le numéro 552 100 554.",
       "RCS:RCS de Nanterre sous le numéro 552 100 554"},
      {"courtier inscrit à l'ORIAS n° 07 012 345.", "ORIAS:07 012 345"},
      {"ORIAS 12345678", "ORIAS:12345678"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(has(c.text, c.finding)) << c.text << " → " << joined(found(c.text));
  }
}

// Several cases are a valid number with its check digit moved by one. SIREN 732829320 leaves 43
// modulo 97, so its VAT key is (12 + 3 × 43) mod 97 = 44, and 45 must fail. SIRET 732 829 320
// 00009 has a Luhn sum of 50, so ending in 8 gives 49 and fails too.
TEST(Analyzer, NumbersFailingTheirRuleAreNotThatType) {
  const Expect cases[] = {
      {"IBAN FR76 3000 6000 0112 3456 7890 188", "IBAN"},  // wrong key
      {"NIR 1 84 12 75 115 423 23", "NIR"},
      {"SIREN 123 456 789", "SIREN"},
      {"SIRET 732 829 320 00008", "SIRET"},
      {"SIRET 732 829 320 00008", "SIREN"},  // nor are its first nine digits a SIREN
      {"TVA FR 45 732 829 320", "TVA"},
      {"RCS Paris 123 456 789", "RCS"},
      {"serveur 256.12.1.1", "ADRESSE_IP"},
      {"version 1.2.3.4.5 du logiciel", "ADRESSE_IP"},
      {"montant de 125 000 000 euros", "SIREN"},  // passes Luhn, but it is an amount
      {"le 31/31/2024", "DATE_TIME"},
      {"le 32/01/2024", "DATE_TIME"},
      {"appeler le 01 23 45 67 8 demain", "TELEPHONE"},  // nine digits
      {"écrire à jean@exemple sans domaine", "EMAIL"},
      {"hôte 2001:db8:::1 injoignable", "ADRESSE_IP"},
      {"ORIAS n° 07 012 34", "ORIAS"},  // seven digits
  };
  for (const auto& c : cases) {
    // The type is what stands before the first colon; an IPv6 finding has more colons in its text,
    // but they come later. Only the named type is ruled out, so the text may still yield findings
    // of other types.
    for (const auto& f : found(c.text)) EXPECT_NE(f.substr(0, f.find(':')), c.finding) << c.text << " → " << f;
  }
}

TEST(Analyzer, FindsContactDetailsAndDates) {
  const Expect cases[] = {
      {"Tél. 01 23 45 67 89.", "TELEPHONE:01 23 45 67 89"},
      {"tél : 01.23.45.67.89", "TELEPHONE:01.23.45.67.89"},
      {"appeler le 0612345678 ou", "TELEPHONE:0612345678"},
      {"phone +33 6 12 34 56 78", "TELEPHONE:+33 6 12 34 56 78"},
      {"ligne +33 (0)1 23 45 67 89", "TELEPHONE:+33 (0)1 23 45 67 89"},
      {"ligne 0033 1 23 45 67 89", "TELEPHONE:0033 1 23 45 67 89"},
      {"call +44 20 7946 0958 today", "TELEPHONE:+44 20 7946 0958"},
      {"call +1 (415) 555-0132.", "TELEPHONE:+1 (415) 555-0132"},
      {"écrire à jean.dupont@exemple.fr.", "EMAIL:jean.dupont@exemple.fr"},
      {"mail: j_o-e+tag@mail.example.co.uk)", "EMAIL:j_o-e+tag@mail.example.co.uk"},
      {"voir https://www.exemple.fr/dossier?id=42.", "URL:https://www.exemple.fr/dossier?id=42"},
      {"(www.exemple.org)", "URL:www.exemple.org"},
      {"[le site](https://exemple.fr/a_(b))", "URL:https://exemple.fr/a_(b)"},
      {"depuis 192.168.1.10, puis", "ADRESSE_IP:192.168.1.10"},
      {"hôte 2001:db8::8a2e:370:7334 joint", "ADRESSE_IP:2001:db8::8a2e:370:7334"},
      {"le 12/03/2024 à", "DATE_TIME:12/03/2024"},
      {"le 12 mars 2024,", "DATE_TIME:12 mars 2024"},
      {"depuis le 1er janvier 2023", "DATE_TIME:1er janvier 2023"},
      {"Arrivé le 3 février, il", "DATE_TIME:3 février"},
      {"(2024-03-12)", "DATE_TIME:2024-03-12"},
      {"on March 12, 2024 the", "DATE_TIME:March 12, 2024"},
      {"dated 12 March 2024.", "DATE_TIME:12 March 2024"},
      {"à 14h30 précises", "DATE_TIME:14h30"},
      {"at 14:30, then", "DATE_TIME:14:30"},
      {"at 2:30 pm.", "DATE_TIME:2:30 pm"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(has(c.text, c.finding)) << c.text << " → " << joined(found(c.text));
  }
}

// The cue that reveals a name stays outside the finding: "M. Dupont" gives "Dupont", and a
// greeting, a role or a table label is left out likewise. Surname and first name are taken in
// either order as written, and particles and hyphens stay inside the name.
TEST(Analyzer, FindsPeople) {
  const Expect cases[] = {
      {"Nous avons reçu M. Dupont hier.", "PERSONNE:Dupont"},
      {"Mme Claire Martin-Durand, née", "PERSONNE:Claire Martin-Durand"},
      {"Maître Lefèvre représente", "PERSONNE:Lefèvre"},
      {"examiné par le Dr. Nguyen", "PERSONNE:Nguyen"},
      {"Professeur Amadou Diallo", "PERSONNE:Amadou Diallo"},
      {"signed by Mrs Jane Whitfield", "PERSONNE:Jane Whitfield"},
      {"Le salarié Jean Dupont est", "PERSONNE:Jean Dupont"},
      {"entre DUPONT Jean et", "PERSONNE:DUPONT Jean"},
      {"entre Jean DUPONT et", "PERSONNE:Jean DUPONT"},
      {"le témoin Pierre Blanc a", "PERSONNE:Pierre Blanc"},
      {"Bonjour Sophie, merci", "PERSONNE:Sophie"},
      {"Bonjour Julien,", "PERSONNE:Julien"},  // also an ordinary word (calendrier julien)
      {"Bien à vous,\nJean\n", "PERSONNE:Jean"},
      {"Attendu que M. Le Goff soutient", "PERSONNE:Le Goff"},
      {"Pour le Prestataire : Loïc Le Goff, gérant", "PERSONNE:Loïc Le Goff"},
      {"| Nom | MBAPPÉ |", "PERSONNE:MBAPPÉ"},
      {"sa fille Maëlys vient le voir", "PERSONNE:Maëlys"},
      {"her daughter Siobhan visits", "PERSONNE:Siobhan"},
      {"Bonjour Jean-Pierre,", "PERSONNE:Jean-Pierre"},
      {"From: Laura Williams <l@x.com>", "PERSONNE:Laura Williams"},
      {"My colleague Siobhan O'Connor called.", "PERSONNE:Siobhan O'Connor"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(has(c.text, c.finding)) << c.text << " → " << joined(found(c.text));
  }
}

// The whole name must come back as one finding, including the three words of "Jean Pierre Martin";
// finding only a part of it fails the exact match in has().
TEST(Analyzer, FindsFirstNameAndSurnameMadeOfOrdinaryWords) {
  // "Jean" (the cloth) and "Martin" (the bird), "Rose" and "Marchand", "Mark" and "Hall": both words are
  // also ordinary ones, and where they open a sentence only the name lists and the context tell.
  const Expect cases[] = {
      {"Votre compte FR76 3000 6000 0112 3456 7890 189 est ouvert. Jean Martin, notre conseiller, vous recevra.",
       "PERSONNE:Jean Martin"},
      {"Je reste à votre disposition.\n\nCordialement,\n\nJean Martin\nConseiller clientèle\n",
       "PERSONNE:Jean Martin"},
      {"Bonjour Jean Martin,\nvoici le dossier.", "PERSONNE:Jean Martin"},
      {"Le dossier est complet. Rose Marchand a signé hier.", "PERSONNE:Rose Marchand"},
      {"Merci pour votre envoi. Pierre Blanc vous répondra dans la semaine.", "PERSONNE:Pierre Blanc"},
      {"Le rendez-vous est pris.\nJean Blanc sera présent avec les pièces.", "PERSONNE:Jean Blanc"},
      {"Nous avons reçu le chèque. Jean Pierre Martin l'a déposé.", "PERSONNE:Jean Pierre Martin"},
      {"Thank you for your patience.\n\nKind regards,\nMark Hall\n", "PERSONNE:Mark Hall"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(has(c.text, c.finding)) << c.text << " → " << joined(found(c.text));
  }
}

// The counterpart of the test above, with the same kind of words in the same positions. Only
// PERSONNE is ruled out here, so a place name may still be found as a place.
TEST(Analyzer, OrdinaryCapitalisedPhrasesOpeningASentenceAreNoPerson) {
  const std::string texts[] = {
      "Le jardin est ouvert. Rose Blanche est une variété ancienne de rosier.",  // "Blanche" is no surname
      "Marine Nationale et armée de terre recrutent dans la région.",
      "The unit reopens in May. Rose Garden ward remains closed.",  // English capitalises a thing's name
      "Rose Garden and Park Lane are booked.",
      "Le service reprend lundi avec toute l'équipe de nuit.\n\nRose Garden ward remains closed.",  // a paragraph in English
      "Le dossier est prêt. Diamond Bar est une ville de Californie.",  // a place
  };
  for (const auto& text : texts) {
    for (const auto& f : found(text)) EXPECT_NE(f.substr(0, f.find(':')), "PERSONNE") << text << " → " << f;
  }
}

// A legal form belongs to the organisation on whichever side it stands, as in "Boulangerie Martin
// SARL" and "SCI Les Tilleuls", while the common noun in "la société Durand Frères" does not. An
// address runs on through postcode and town as a single finding, and "au Mans" gives "Mans"
// without the contracted article.
TEST(Analyzer, FindsOrganisationsPlacesAddressesAndGroups) {
  const Expect cases[] = {
      {"la société Durand Frères a", "ORGANISATION:Durand Frères"},
      {"par Boulangerie Martin SARL, représentée", "ORGANISATION:Boulangerie Martin SARL"},
      {"la SCI Les Tilleuls,", "ORGANISATION:SCI Les Tilleuls"},
      {"employed by Globex Ltd since", "ORGANISATION:Globex Ltd"},
      {"domicilié 12 rue de la Paix, 75002 Paris.", "ADRESSE:12 rue de la Paix, 75002 Paris"},
      {"au 3 bis avenue du Général Leclerc", "ADRESSE:3 bis avenue du Général Leclerc"},
      {"lives at 221B Baker Street, London NW1 6XE.", "ADRESSE:221B Baker Street, London NW1 6XE"},
      {"Il habite à Lyon depuis", "LIEU:Lyon"},
      {"né à Saint-Étienne en", "LIEU:Saint-Étienne"},
      {"travaille au Mans", "LIEU:Mans"},
      {"de nationalité marocaine, il", "NRP:marocaine"},
      {"a French national living", "NRP:French"},
      {"de confession musulmane", "NRP:musulmane"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(has(c.text, c.finding)) << c.text << " → " << joined(found(c.text));
  }
}

// Stricter than the test on capitalised phrases: these texts must yield no finding of any type.
// Two of them appear in both lists, so there they are checked for people and here for everything
// else.
TEST(Analyzer, OrdinaryWordsAndNumbersAreNotTaken) {
  const std::string texts[] = {
      "Article 12. Le contrat est conclu pour une durée de 3 ans.",
      "CONTRAT DE PRESTATION DE SERVICES",
      "Orange est une couleur. Belle journée. Sens interdit.",
      "La facture n° 2024-118 porte sur 1 250 euros.",
      "Le tribunal rappelle que la procédure est close.",
      "Marine nationale et armée de terre.",
      "This is the GNU General Public License, version 3.",
      "Rose Garden and Park Lane are booked.",
      "Le service reprend lundi avec toute l'équipe de nuit.\n\nRose Garden ward remains closed.",  // a paragraph in English
      "THE SOFTWARE IS PROVIDED AS IS, WITHOUT WARRANTY OF ANY KIND.",
  };
  for (const auto& text : texts) {
    EXPECT_TRUE(found(text).empty()) << text << " → " << joined(found(text));
  }
}

// The second "Castaing" has no title beside it; the full name earlier in the text is what
// identifies it. Comparing the whole list also fixes the order and excludes extra findings.
TEST(Analyzer, ANameSeenInFullNamesItsLaterMentions) {
  const std::string text = "Mme Hélène Castaing a signé. Plus tard, Castaing a confirmé.";
  const auto findings = found(text);
  EXPECT_EQ(findings, (std::vector<std::string>{"PERSONNE:Hélène Castaing", "PERSONNE:Castaing"})) << joined(findings);
}

// Each comparison covers the complete list, so a second finding nested in the first would fail it.
// "732 829 320" is a valid SIREN by itself, and "Victor Hugo" must stay part of the street
// address.
TEST(Analyzer, OverlapsKeepValidatedThenLongest) {
  // The SIREN inside the RCS designation is not a finding of its own; the e-mail holds the name.
  EXPECT_EQ(found("RCS Paris 732 829 320"), std::vector<std::string>{"RCS:RCS Paris 732 829 320"});
  EXPECT_EQ(found("écrire à Jean.Dupont@exemple.fr"), std::vector<std::string>{"EMAIL:Jean.Dupont@exemple.fr"});
  EXPECT_EQ(found("domicile : 8 rue Victor Hugo"), std::vector<std::string>{"ADRESSE:8 rue Victor Hugo"});
  const auto findings = analyzer().analyze("M. Jean Dupont, SIREN 732 829 320, tél 01 23 45 67 89, Lyon");
  // Findings come in text order without overlap. Two may touch, since end is exclusive and can
  // equal the next start.
  for (std::size_t i = 1; i < findings.size(); ++i) EXPECT_LE(findings[i - 1].end, findings[i].start);
}

// Accents and emoji take several bytes in UTF-8, so an offset counted in characters would land in
// the wrong place here.
TEST(Analyzer, RangesAreBytesOnCodePointBoundaries) {
  const std::string text = "🎉 Réunion avec Mme Hélène Dupré 😀 le 12 février 2024 à Besançon ✅";
  const auto findings = analyzer().analyze(text);
  // Without this the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(findings.empty());
  for (const auto& f : findings) {
    // These two assertions stop the test before a bad offset is used to index the text.
    ASSERT_LT(f.start, f.end);
    ASSERT_LE(f.end, text.size());
    // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80. "é" is C3
    // A9: a range may start at C3, but at A9 it would cut the letter in half.
    EXPECT_NE(static_cast<unsigned char>(text[f.start]) & 0xC0, 0x80u);
    // A finding that ends with the text has no following byte to test.
    if (f.end < text.size()) {
      EXPECT_NE(static_cast<unsigned char>(text[f.end]) & 0xC0, 0x80u);
    }
  }
  EXPECT_TRUE(has(text, "PERSONNE:Hélène Dupré"));
  EXPECT_TRUE(has(text, "DATE_TIME:12 février 2024"));
  EXPECT_TRUE(has(text, "LIEU:Besançon"));
}

// The inputs are an empty text, invalid UTF-8 ending in a cut-off sequence, long runs of one
// character, embedded zero bytes and bare fragments of addresses. What is found does not matter:
// the calls must return, and no range may reach past the text.
TEST(Analyzer, SurvivesOddInput) {
  const std::string texts[] = {
      std::string(),
      std::string("\xff\xfe\xc3", 3),
      std::string(5000, '9'),
      std::string("M.") + std::string(3, '\0') + "Dupont",
      std::string(2000, ':'),
      "@@@..@@ www. http:// +33 +",
  };
  for (const auto& text : texts) {
    for (const auto& f : analyzer().analyze(text)) EXPECT_LE(f.end, text.size());
  }
}

// classify() gets a selection without its surrounding sentence and answers with one type. Spaces
// around it are tolerated, and PERSONNE is the answer when no other type claims the text.
TEST(Analyzer, ClassifiesASelection) {
  EXPECT_EQ(analyzer().classify("jean.dupont@exemple.fr"), "EMAIL");
  EXPECT_EQ(analyzer().classify(" 01 23 45 67 89 "), "TELEPHONE");
  EXPECT_EQ(analyzer().classify("FR76 3000 6000 0112 3456 7890 189"), "IBAN");
  EXPECT_EQ(analyzer().classify("Marseille"), "LIEU");
  EXPECT_EQ(analyzer().classify("Paris"), "LIEU");  // a first name too, but a capital first
  EXPECT_EQ(analyzer().classify("marocaine"), "NRP");
  EXPECT_EQ(analyzer().classify("12 mars 2024"), "DATE_TIME");
  EXPECT_EQ(analyzer().classify("SARL Dupont"), "ORGANISATION");
  EXPECT_EQ(analyzer().classify("Dupont"), "PERSONNE");
  // The Luhn sum of these nine digits is 47, not a multiple of ten, which rules out a SIREN.
  EXPECT_EQ(analyzer().classify("123 456 789"), "PERSONNE");  // fails Luhn: nobody claims it
}

// The expected findings are computed first, on this thread, so the shared analyzer is already
// loaded and the threads exercise concurrent analysis rather than loading.
TEST(Analyzer, ServesThreadsAtOnce) {
  const std::string text = "M. Jean Dupont, IBAN FR76 3000 6000 0112 3456 7890 189, le 12 mars 2024 à Lyon.";
  const auto expected = found(text);
  std::vector<std::thread> threads;
  // One counter per thread: separate int elements may be written at the same time without a lock,
  // which would not hold for the packed bits of a vector<bool>.
  std::vector<int> same(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop goes on changing it; the rest is captured by reference and
    // outlives the threads, which are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) same[t] += found(text) == expected;
    });
  }
  // Joining comes before the counters are read, so every write to them has finished by then.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(same[t], 50);
}

}  // namespace
}  // namespace brisel::detect
