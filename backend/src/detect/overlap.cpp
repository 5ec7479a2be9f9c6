#include "detect/overlap.hpp"

#include <algorithm>
#include <iterator>
#include <map>

namespace brisel::detect {

std::vector<Candidate> resolve_overlaps(std::vector<Candidate> candidates) {
  std::erase_if(candidates, [](const Candidate& c) { return c.end <= c.start; });
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.validated != b.validated) return a.validated;
    if (a.end - a.start != b.end - b.start) return a.end - a.start > b.end - b.start;
    if (a.start != b.start) return a.start < b.start;
    if (a.strength != b.strength) return a.strength > b.strength;
    return a.type < b.type;
  });
  std::map<std::size_t, Candidate> kept;  // by start
  for (const Candidate& c : candidates) {
    auto next = kept.lower_bound(c.start);
    if (next != kept.end() && next->first < c.end) continue;
    if (next != kept.begin() && std::prev(next)->second.end > c.start) continue;
    kept.emplace(c.start, c);
  }
  std::vector<Candidate> out;
  out.reserve(kept.size());
  for (auto& [start, c] : kept) out.push_back(c);
  return out;
}

}  // namespace brisel::detect
