// Where a known text stands in a document's Markdown: whole words, compared under the same rule as
// the match keys of entities (case, accents and spacing folded), read through the Markdown escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/umachine.h>

#include "text/markdown.hpp"

namespace brisel::store {

// A byte range of a document's Markdown.
struct TextRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Built once per document, then asked for any number of terms.
class TermFinder {
 public:
  explicit TermFinder(std::string_view markdown);

  // The ranges where the text whose match key is `key` stands as whole words, in order and not
  // overlapping. A word character (letter, digit, '_' or '-') may not touch either end of a match
  // whose own end is a word character, so "Pierre" is not found inside "Jean-Pierre".
  std::vector<TextRange> find(std::string_view key) const;

  // The folded text searched (for tests: it equals text::match_key of the whole text, spaces aside).
  const std::string& folded() const { return folded_; }

 private:
  text::DetectionView view_;
  std::string folded_;
  // For each byte of folded_: the view range of the code point it came from, and whether it is the
  // first byte that code point produced.
  std::vector<std::uint32_t> from_start_;
  std::vector<std::uint32_t> from_end_;
  std::vector<bool> first_of_code_point_;
};

// How pseudonyms are told apart in a text, by the drift checks and by deanonymizing alike. A token
// character is a letter, a digit, '_' or a combining mark. Underscores at a token's edge are read as
// Markdown emphasis, so "_PERSONNE_1_" holds the token "PERSONNE_1" while "PERSONNE_1_2" does not.
bool is_token_char(UChar32 c);
// Whether the token that ends at `at` goes on after it (edge underscores skipped).
bool token_goes_on_after(std::string_view text, std::size_t at);
// Whether a token runs into `at` from before (edge underscores skipped).
bool token_runs_into(std::string_view text, std::size_t at);
// True when text[start, end) is a whole token under that rule.
bool stands_as_token(std::string_view text, std::size_t start, std::size_t end);

// The text without the ASCII blanks (space, tab, line ends) at either end.
std::string_view trim_blank(std::string_view text);

// True when the text holds at least one letter or digit.
bool has_letter_or_digit(std::string_view utf8);

}  // namespace brisel::store
