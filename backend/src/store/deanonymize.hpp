// Turning pseudonymised text back into clear text: every pseudonym of a session that stands in a text
// as a whole token becomes its original.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.hpp"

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

  std::string apply(std::string_view text) const;
  bool empty() const { return pairs_.empty(); }

 private:
  // A byte trie of the pseudonyms; `root_` gives the first node per leading byte for a quick skip.
  struct Node {
    std::vector<std::pair<unsigned char, int>> children;  // sorted by byte
    int pair = -1;                                        // the pseudonym that ends here
  };
  int child(int node, unsigned char byte) const;
  // The pair whose pseudonym stands at `at` as a whole token (the longest), or -1; sets `end`.
  int longest_at(std::string_view text, std::size_t at, std::size_t& end) const;

  std::vector<PseudonymOriginal> pairs_;
  std::vector<Node> nodes_;
  int root_[256];
};

}  // namespace brisel::store
