// The processed texts of a session as changes see them: each document's Markdown with its occurrences,
// where a term may be marked, and where a pseudonym would be confused with plain text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"
#include "store/change_set.hpp"
#include "store/refusal.hpp"
#include "store/sqlite.hpp"
#include "store/term_match.hpp"

namespace brisel::store {

struct DocumentOccurrences {
  std::string id;
  std::string filename;
  std::string original_md;
  std::vector<OccurrenceRow> occurrences;  // ordered by start
};

// The session's processed documents in upload order, or only the one given.
Result<std::vector<DocumentOccurrences>> load_session_texts(Connection& db, const std::string& session_id,
                                                            const std::optional<std::string>& only_document = std::nullopt);

// Where a match may go among the occurrences already in a document. A match that overlaps nothing is
// placed. A match that covers occurrences entirely replaces them when `may_yield` says they give way
// (detected, not chosen by the user); a match that would cut through an occurrence, or overlap one that
// does not give way, is left out, so that nothing already hidden comes back to clear text.
struct Placement {
  std::vector<std::size_t> placed;    // indexes into the matches
  std::vector<std::size_t> replaced;  // indexes into the occurrences
};
template <class YieldFn>
Placement place_matches(const std::vector<TextRange>& matches, const std::vector<OccurrenceRow>& occurrences, YieldFn may_yield);

// Documents of the session where `text` reads as plain text in the anonymized Markdown: as a whole
// token, outside the occurrences replaced by pseudonyms (an entity shown in clear is plain text).
Result<std::vector<DriftOffender>> plain_text_occurrences(Connection& db, const std::string& session_id, std::string_view text);

// A new "{prefix}_{n}" for the type (allocate_pseudonym) that no document shows as plain text, so
// that a fresh pseudonym never needs a drift refusal.
Result<std::string> fresh_pseudonym(Connection& db, const std::string& session_id, const std::string& entity_type);

// --- template definition

template <class YieldFn>
Placement place_matches(const std::vector<TextRange>& matches, const std::vector<OccurrenceRow>& occurrences, YieldFn may_yield) {
  Placement out;
  std::size_t first = 0;  // occurrences are sorted and do not overlap: ends grow with starts
  for (std::size_t m = 0; m < matches.size(); ++m) {
    const TextRange& match = matches[m];
    while (first < occurrences.size() && static_cast<std::size_t>(occurrences[first].end) <= match.start) ++first;
    bool blocked = false;
    std::vector<std::size_t> covered;
    for (std::size_t i = first; i < occurrences.size() && static_cast<std::size_t>(occurrences[i].start) < match.end; ++i) {
      const auto& o = occurrences[i];
      bool inside = static_cast<std::size_t>(o.start) >= match.start && static_cast<std::size_t>(o.end) <= match.end;
      if (!inside || !may_yield(o)) {
        blocked = true;
        break;
      }
      covered.push_back(i);
    }
    if (blocked) continue;
    out.placed.push_back(m);
    out.replaced.insert(out.replaced.end(), covered.begin(), covered.end());
  }
  return out;
}

}  // namespace brisel::store
