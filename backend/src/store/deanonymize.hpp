// Turning pseudonymised text back into clear text: every pseudonym of a session that stands in a text
// as a whole token becomes its original.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.hpp"
#include "text/token_replacer.hpp"

namespace brisel::store {

struct PseudonymOriginal {
  std::string pseudonym;
  std::string original;
};

// One original per pseudonym. Merged entities share a pseudonym; the text that comes back for it is
// the longest of their originals (ties: the oldest entity), because merged texts are variants of one
// name ("Dupont", "M. Dupont", "Jean Dupont") and the fullest one names the person unambiguously.
// Entities shown in clear count only when every entity of that pseudonym is shown in clear.
std::vector<PseudonymOriginal> originals_by_pseudonym(const std::vector<EntityRecord>& entities);

// Replaces pseudonyms in one left-to-right pass: at each place the longest pseudonym that stands
// there as a whole token wins, so "PERSONNE_1" never eats into "PERSONNE_12", and an original put in
// is never read again. A token is a run of letters, digits and '_'; underscores that only touch a
// pseudonym's edge (Markdown emphasis, "_PERSONNE_1_") do not make it part of a longer token.
// Matching is exact: pseudonyms are upper-case codes, and a loose match could take ordinary words.
class Deanonymizer {
 public:
  explicit Deanonymizer(std::vector<PseudonymOriginal> pairs);

  std::string apply(std::string_view text) const { return replacer_.apply(text); }
  bool empty() const { return replacer_.empty(); }
  // The pseudonym → original pairs with this rule, for rewriting a file part by part.
  const text::TokenReplacer& replacer() const { return replacer_; }

 private:
  text::TokenReplacer replacer_;
};

// Original → pseudonym pairs matched under the same token rule, for writing a document back anonymized.
text::TokenReplacer pseudonym_replacer(std::vector<text::Replacement> original_to_pseudonym);

}  // namespace brisel::store
