// Replacing known texts by others wherever they stand as whole tokens: pseudonyms by their originals
// when deanonymizing, originals by their pseudonyms when a document is written back anonymized.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::text {

struct Replacement {
  std::string from;
  std::string to;
};

// Whether text[start, end) stands there as a whole token, under the caller's rule of what a token is.
using TokenEdgeRule = std::function<bool(std::string_view text, std::size_t start, std::size_t end)>;

// One left-to-right pass over a byte trie of the `from` texts: at each place the longest `from` that
// stands there as a whole token wins, and a replacement put in is never read again. Matching is exact
// (bytes); the first pair given wins when two share a `from`.
class TokenReplacer {
 public:
  TokenReplacer(std::vector<Replacement> pairs, TokenEdgeRule stands_as_token);

  struct Match {
    std::size_t start = 0;
    std::size_t end = 0;
    const Replacement* pair = nullptr;
  };
  // Non-overlapping matches, left to right.
  std::vector<Match> find(std::string_view text) const;
  std::string apply(std::string_view text) const;

  // The pair whose `from` is exactly `text`, or nothing.
  const Replacement* exact(std::string_view text) const;
  bool empty() const { return pairs_.empty(); }
  const std::vector<Replacement>& pairs() const { return pairs_; }

 private:
  struct Node {
    std::vector<std::pair<unsigned char, int>> children;  // sorted by byte
    int pair = -1;                                        // the `from` that ends here
  };
  int child(int node, unsigned char byte) const;
  // The pair whose `from` stands at `at` as a whole token (the longest), or -1; sets `end`.
  int longest_at(std::string_view text, std::size_t at, std::size_t& end) const;

  std::vector<Replacement> pairs_;
  TokenEdgeRule stands_as_token_;
  std::vector<Node> nodes_;
  int root_[256];
};

}  // namespace brisel::text
