#include "store/deanonymize.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>

#include "detect/text_fold.hpp"
#include "store/term_match.hpp"

namespace brisel::store {

namespace {

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

std::vector<PseudonymOriginal> originals_by_pseudonym(const std::vector<EntityRecord>& entities) {
  // Ranks a candidate for its pseudonym: in clear last, then the longest original, then the oldest.
  auto better = [](const EntityRecord& a, const EntityRecord& b) {
    if (a.is_deanonymized != b.is_deanonymized) return !a.is_deanonymized;
    std::size_t la = code_points(a.original_text), lb = code_points(b.original_text);
    if (la != lb) return la > lb;
    return a.id < b.id;
  };
  std::map<std::string_view, const EntityRecord*> chosen;
  for (const auto& entity : entities) {
    if (entity.pseudonym.empty()) continue;
    auto [it, inserted] = chosen.emplace(entity.pseudonym, &entity);
    if (!inserted && better(entity, *it->second)) it->second = &entity;
  }
  std::vector<PseudonymOriginal> out;
  out.reserve(chosen.size());
  for (const auto& [pseudonym, entity] : chosen) out.push_back({std::string(pseudonym), entity->original_text});
  return out;
}

Deanonymizer::Deanonymizer(std::vector<PseudonymOriginal> pairs) : pairs_(std::move(pairs)) {
  std::fill(std::begin(root_), std::end(root_), -1);
  nodes_.emplace_back();  // the root
  for (std::size_t p = 0; p < pairs_.size(); ++p) {
    const std::string& pseudonym = pairs_[p].pseudonym;
    if (pseudonym.empty()) continue;
    int node = 0;
    for (unsigned char byte : pseudonym) {
      int next = child(node, byte);
      if (next < 0) {
        next = static_cast<int>(nodes_.size());
        nodes_.emplace_back();
        auto& children = nodes_[static_cast<std::size_t>(node)].children;
        children.insert(std::lower_bound(children.begin(), children.end(), std::make_pair(byte, 0)), {byte, next});
        if (node == 0) root_[byte] = next;
      }
      node = next;
    }
    int& terminal = nodes_[static_cast<std::size_t>(node)].pair;
    if (terminal < 0) terminal = static_cast<int>(p);
  }
}

int Deanonymizer::child(int node, unsigned char byte) const {
  for (const auto& [b, next] : nodes_[static_cast<std::size_t>(node)].children) {
    if (b == byte) return next;
    if (b > byte) break;
  }
  return -1;
}

int Deanonymizer::longest_at(std::string_view text, std::size_t at, std::size_t& end) const {
  int best = -1;
  int node = root_[static_cast<unsigned char>(text[at])];
  for (std::size_t i = at + 1; node >= 0; ++i) {
    const int pair = nodes_[static_cast<std::size_t>(node)].pair;
    if (pair >= 0) {
      std::size_t last_start = 0;
      bool ends_in_token = is_token_char(static_cast<UChar32>(detect::decode_utf8_before(text, i, last_start)));
      if (!ends_in_token || !token_goes_on_after(text, i)) {
        best = pair;
        end = i;
      }
    }
    if (i == text.size()) break;
    node = child(node, static_cast<unsigned char>(text[i]));
  }
  if (best < 0) return -1;
  std::size_t first = at;
  if (is_token_char(static_cast<UChar32>(detect::decode_utf8(text, first))) && token_runs_into(text, at)) return -1;
  return best;
}

std::string Deanonymizer::apply(std::string_view text) const {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (root_[static_cast<unsigned char>(text[i])] < 0) {
      ++i;
      continue;
    }
    std::size_t end = 0;
    const int pair = longest_at(text, i, end);
    if (pair < 0) {
      ++i;
      continue;
    }
    out.append(text.substr(copied, i - copied));
    out += pairs_[static_cast<std::size_t>(pair)].original;
    i = copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace brisel::store
