/*
 * Chooses one original for each pseudonym and builds the replacers that swap texts in either
 * direction. Both directions pass the same stands_as_token rule to the TokenReplacer, so what
 * counts as a whole token is the same when a text is anonymized and when it is turned back.
 */
#include "store/deanonymize.hpp"

#include <algorithm>
#include <map>

#include "store/term_match.hpp"

namespace brisel::store {

namespace {

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  // Skips UTF-8 continuation bytes, so "é", two bytes long, counts as one and accents do not make
  // an original longer.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

std::vector<text::Replacement> pseudonym_to_original(std::vector<PseudonymOriginal> pairs) {
  std::vector<text::Replacement> out;
  out.reserve(pairs.size());
  for (auto& pair : pairs) out.push_back({std::move(pair.pseudonym), std::move(pair.original)});
  return out;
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
  // The keys are views into `entities`, which has to outlive the map; the result gets its own
  // copies.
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

Deanonymizer::Deanonymizer(std::vector<PseudonymOriginal> pairs)
    : replacer_(pseudonym_to_original(std::move(pairs)), stands_as_token) {}

text::TokenReplacer pseudonym_replacer(std::vector<text::Replacement> original_to_pseudonym) {
  return text::TokenReplacer(std::move(original_to_pseudonym), stands_as_token);
}

}  // namespace brisel::store
