// The small closed word classes the name rules turn on: courtesy titles, legal forms, words that
// introduce an organisation, a place or a group, and capitalised words that are never names.
#pragma once

#include <cstdint>
#include <string_view>

namespace brisel::detect {

enum class Keyword : std::uint8_t {
  None,
  Title,          // M., Mme, Monsieur, Maître, Dr, Mrs…
  LegalForm,      // SARL, SAS, Ltd, GmbH…
  OrgNoun,        // société, cabinet, association… (introduces an organisation's name)
  StreetType,     // rue, avenue, Street…: what follows is a street, not a person
  Stop,           // capitalised function words, months, days, roles: never inside a name
  Particle,       // de, du, van, von…: inside a name between capitalised words
  PlaceIntro,     // à, au, en, in, at, from, near…: a place follows
  PlaceField,     // "Lieu de naissance :", "Ville |", "City:": a form's field that a place fills
  NationalityIntro,  // nationalité, ressortissant, citoyen, origine
  ReligionIntro,  // confession, religion, foi, pratiquant
  NationalityNoun,   // national, citizen, nationality, origin, descent (after the adjective)
  NameIntro,      // Nom, Prénom, Name, Patient: a form's field that a person's name fills
  PersonIntro,    // mari, fille, voisine, daughter, colleague, nommé, called: a person's name follows
};

// The class of a word exactly as written (case matters: "Me" is a title, "me" is not).
Keyword keyword_of(std::string_view word);

// Religion words precise enough to stand alone (musulman, juive, Jewish…), by folded form.
bool is_explicit_religion(std::string_view folded_word);

}  // namespace brisel::detect
