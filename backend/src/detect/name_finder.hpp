// People, organisations, places and groups, from the words of a text: courtesy titles, first names
// with surnames, upper-case surnames, legal forms, the place lists and the contexts that introduce
// a nationality or a religion. Ordinary words (the word lists) do not become names on their own.
#pragma once

#include <string_view>
#include <vector>

#include "detect/candidate.hpp"
#include "detect/gazetteers.hpp"
#include "detect/tokens.hpp"

namespace brisel::detect {

class NameFinder {
 public:
  explicit NameFinder(const Gazetteers& lists) : lists_(lists) {}

  void find(std::string_view text, const std::vector<Token>& tokens, std::vector<Candidate>& out) const;

 private:
  const Gazetteers& lists_;
};

}  // namespace brisel::detect
