#include "detect/language_hint.hpp"

#include <algorithm>
#include <iterator>

namespace brisel::detect {
namespace {

// Words frequent in one language and absent from the other ("on", "a", "son" are in both).
constexpr std::string_view kFrench[] = {
    "le",  "la",   "les",  "un",   "une", "des",  "du",    "de",    "et",  "est", "sont", "vous", "nous",
    "il",  "elle", "se",   "ne",   "pas", "notre", "votre", "nos",  "vos", "leur", "ce",  "cette", "qui",
    "que", "pour", "dans", "avec", "au",  "aux",  "à",     "sur",   "sera", "était"};
constexpr std::string_view kEnglish[] = {
    "the", "and",  "of", "to",  "is",   "are", "was", "were", "with", "for", "at",  "by", "this", "that",
    "you", "your", "we", "our", "will", "be",  "has", "have", "in",   "it",  "not", "he", "she",  "they"};

constexpr std::size_t kReach = 24;

bool listed(const auto& list, std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

std::string_view word(std::string_view text, const Token& t) { return text.substr(t.start, t.end - t.start); }

// A blank line between tokens[i - 1] and tokens[i]: a document may change language from one paragraph
// to the next.
bool paragraph_break_before(std::string_view text, const std::vector<Token>& tokens, std::size_t i) {
  const std::string_view gap = text.substr(tokens[i - 1].end, tokens[i].start - tokens[i - 1].end);
  return std::count(gap.begin(), gap.end(), '\n') >= 2;
}

}  // namespace

bool reads_french(std::string_view text, const std::vector<Token>& tokens, std::size_t first, std::size_t last) {
  std::size_t from = first;
  while (from > 0 && first - from < kReach && !paragraph_break_before(text, tokens, from)) --from;
  std::size_t to = last + 1;
  while (to < tokens.size() && to - last <= kReach && !paragraph_break_before(text, tokens, to)) ++to;
  int french = 0;
  int english = 0;
  for (std::size_t k = from; k < to; ++k) {
    if (k >= first && k <= last) continue;
    if (tokens[k].elision) ++french;  // "l'", "d'", "qu'"
    if (tokens[k].shape != Shape::Lower) continue;
    french += listed(kFrench, word(text, tokens[k]));
    english += listed(kEnglish, word(text, tokens[k]));
  }
  // "Jean Martin a signé": "a" right after the run is French.
  if (last + 1 < tokens.size() && tokens[last + 1].gap == Gap::Space && word(text, tokens[last + 1]) == "a")
    french += 2;
  return french > english;
}

}  // namespace brisel::detect
