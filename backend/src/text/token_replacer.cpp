/*
 * Builds a byte trie from the `from` texts once, then scans any number of texts against it. find
 * asks for the longest match at each place and apply stitches the output together from its list,
 * while exact walks the trie without the token rule. root_ repeats the root's children as a table,
 * so that a byte that starts no `from` is passed over with one lookup. Matches point into pairs_
 * and must not outlive the replacer.
 */
#include "text/token_replacer.hpp"

#include <algorithm>

namespace brisel::text {

TokenReplacer::TokenReplacer(std::vector<Replacement> pairs, TokenEdgeRule stands_as_token)
    : pairs_(std::move(pairs)), stands_as_token_(std::move(stands_as_token)) {
  std::fill(std::begin(root_), std::end(root_), -1);
  nodes_.emplace_back();  // the root
  for (std::size_t p = 0; p < pairs_.size(); ++p) {
    const std::string& from = pairs_[p].from;
    if (from.empty()) continue;
    int node = 0;
    for (unsigned char byte : from) {
      int next = child(node, byte);
      if (next < 0) {
        next = static_cast<int>(nodes_.size());
        nodes_.emplace_back();
        // Taken only after emplace_back, which may move the nodes and leave an earlier reference
        // dangling.
        auto& children = nodes_[static_cast<std::size_t>(node)].children;
        // Keeps the children sorted by byte, which the early break in child relies on.
        children.insert(std::lower_bound(children.begin(), children.end(), std::make_pair(byte, 0)), {byte, next});
        if (node == 0) root_[byte] = next;
      }
      node = next;
    }
    int& terminal = nodes_[static_cast<std::size_t>(node)].pair;
    if (terminal < 0) terminal = static_cast<int>(p);
  }
}

int TokenReplacer::child(int node, unsigned char byte) const {
  for (const auto& [b, next] : nodes_[static_cast<std::size_t>(node)].children) {
    if (b == byte) return next;
    if (b > byte) break;
  }
  return -1;
}

int TokenReplacer::longest_at(std::string_view text, std::size_t at, std::size_t& end) const {
  int best = -1;
  int node = root_[static_cast<unsigned char>(text[at])];
  for (std::size_t i = at + 1; node >= 0; ++i) {
    const int pair = nodes_[static_cast<std::size_t>(node)].pair;
    // The walk goes on after a hit: with "Ann" and "Ann Lee" both accepted by the rule, the longer
    // one replaces the shorter. If the rule rejects the longer one, "Ann" stands.
    if (pair >= 0 && stands_as_token_(text, at, i)) {
      best = pair;
      end = i;
    }
    if (i == text.size()) break;
    node = child(node, static_cast<unsigned char>(text[i]));
  }
  return best;
}

std::vector<TokenReplacer::Match> TokenReplacer::find(std::string_view text) const {
  std::vector<Match> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = 0;
    const int pair = root_[static_cast<unsigned char>(text[i])] < 0 ? -1 : longest_at(text, i, end);
    if (pair < 0) {
      ++i;
      continue;
    }
    out.push_back({i, end, &pairs_[static_cast<std::size_t>(pair)]});
    // Resuming at the end keeps matches from overlapping, and as an empty `from` never enters the
    // trie, `end` lies beyond i.
    i = end;
  }
  return out;
}

std::string TokenReplacer::apply(std::string_view text) const {
  const std::vector<Match> matches = find(text);
  if (matches.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t copied = 0;
  for (const Match& match : matches) {
    out.append(text.substr(copied, match.start - copied));
    out += match.pair->to;
    copied = match.end;
  }
  out.append(text.substr(copied));
  return out;
}

const Replacement* TokenReplacer::exact(std::string_view text) const {
  if (text.empty()) return nullptr;
  int node = 0;
  for (unsigned char byte : text) {
    node = child(node, byte);
    if (node < 0) return nullptr;
  }
  const int pair = nodes_[static_cast<std::size_t>(node)].pair;
  return pair < 0 ? nullptr : &pairs_[static_cast<std::size_t>(pair)];
}

}  // namespace brisel::text
