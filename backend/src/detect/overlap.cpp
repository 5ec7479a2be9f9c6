/*
 * Chooses which claims on a text survive when several cover the same characters. Empty spans are
 * dropped and the rest sorted by start, then one sweep cuts them into groups linked by overlap,
 * and settle picks the winners of each group. Groups cover disjoint, ascending stretches, so
 * appending their sorted winners leaves the whole result in order.
 */
#include "detect/overlap.hpp"

#include <algorithm>
#include <iterator>
#include <map>

namespace brisel::detect {
namespace {

bool outranks(const Candidate& a, const Candidate& b) {
  if (a.validated != b.validated) return a.validated;
  if (a.end - a.start != b.end - b.start) return a.end - a.start > b.end - b.start;
  if (a.start != b.start) return a.start < b.start;
  if (a.strength != b.strength) return a.strength > b.strength;
  return a.type < b.type;
}

bool by_start(const Candidate& a, const Candidate& b) { return a.start < b.start; }

// Within a group of chained overlaps (rarely more than two or three claims), the best claims first;
// each keeps its text if it is still free.
void settle(std::vector<Candidate>::iterator first, std::vector<Candidate>::iterator last,
            std::vector<Candidate>& out) {
  if (last - first == 1) {
    out.push_back(*first);
    return;
  }
  std::sort(first, last, outranks);
  std::map<std::size_t, std::size_t> kept;  // start → end
  for (auto it = first; it != last; ++it) {
    // Kept spans never overlap, so only the two neighbours need checking. Ends are exclusive: with
    // 5-10 kept, a claim 10-12 still fits.
    auto next = kept.lower_bound(it->start);
    if (next != kept.end() && next->first < it->end) continue;
    if (next != kept.begin() && std::prev(next)->second > it->start) continue;
    kept.emplace(it->start, it->end);
    out.push_back(*it);
  }
  // Winners were appended by rank; only this group's tail of the output is put back in text order.
  std::sort(out.end() - static_cast<std::ptrdiff_t>(kept.size()), out.end(), by_start);
}

}  // namespace

std::vector<Candidate> resolve_overlaps(std::vector<Candidate> candidates) {
  std::erase_if(candidates, [](const Candidate& c) { return c.end <= c.start; });
  std::sort(candidates.begin(), candidates.end(), by_start);
  std::vector<Candidate> out;
  out.reserve(candidates.size());
  auto group = candidates.begin();
  std::size_t group_end = 0;
  for (auto it = candidates.begin(); it != candidates.end(); ++it) {
    if (it != group && it->start >= group_end) {
      settle(group, it, out);
      group = it;
    }
    // The furthest end counts, not the latest: after 0-9 and 2-4, a claim at 6 still belongs to
    // the group.
    group_end = it == group ? it->end : std::max(group_end, it->end);
  }
  if (group != candidates.end()) settle(group, candidates.end(), out);
  return out;
}

}  // namespace brisel::detect
