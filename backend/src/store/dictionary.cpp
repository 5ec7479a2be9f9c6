/*
 * Gives the user's own terms precedence over detection, for documents already stored and for one
 * being processed. add_term creates the entity, marks it in the session's texts and records the
 * step, all through one recorder and one transaction that commits last. with_manual_terms does the
 * same for findings not stored yet: it searches the text for the manual terms, settles overlaps
 * among them, then lets place_matches decide between them and the detected findings.
 */
#include "store/dictionary.hpp"

#include <algorithm>
#include <set>

#include "store/history.hpp"
#include "store/marking.hpp"
#include "store/session_texts.hpp"
#include "store/term_match.hpp"
#include "text/normalize.hpp"

namespace brisel::store {

namespace {

// Of overlapping matches of different terms, the longest stands.
std::vector<Detected> longest_first(std::vector<Detected> matches) {
  // The sort is stable, so of two overlapping matches of equal length the one found first stays.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Detected& a, const Detected& b) { return a.end - a.start > b.end - b.start; });
  std::vector<Detected> kept;
  for (auto& match : matches) {
    // Ranges are half-open: [0,5) and [5,9) touch but do not overlap, so both are kept.
    bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const Detected& k) { return k.start < match.end && match.start < k.end; });
    if (!overlaps) kept.push_back(std::move(match));
  }
  std::sort(kept.begin(), kept.end(), [](const Detected& a, const Detected& b) { return a.start < b.start; });
  return kept;
}

}  // namespace

Result<Outcome<EntityRow>> add_term(Connection& db, const std::string& session_id, const std::string& term,
                                    const std::string& entity_type) {
  const std::string text(trim_blank(term));
  if (!has_letter_or_digit(text)) return Outcome<EntityRow>(Refusal{422, {{"code", "dictionary_entry_empty"}}});
  if (text.size() > kMaxTermBytes)
    return Outcome<EntityRow>(refuse(422, "original_text: a term is at most " + std::to_string(kMaxTermBytes) + " bytes long"));

  auto tx = Transaction::begin(db);
  if (!tx) return brisel::error(tx.error());
  // The key, not the text as typed, decides whether the term is known, and the same key is stored
  // with the entity for later searches. The lookup and the insert share the transaction.
  const std::string key = text::match_key(text);
  auto existing = entity_by_key(db, session_id, key);
  if (!existing) return brisel::error(existing.error());
  if (*existing)
    return Outcome<EntityRow>(Refusal{409, {{"code", "already_in_dictionary"},
                                            {"original_text", (*existing)->original_text},
                                            {"pseudonym", (*existing)->pseudonym}}});

  auto pseudonym = fresh_pseudonym(db, session_id, entity_type);
  if (!pseudonym) return brisel::error(pseudonym.error());
  ChangeRecorder recorder(db, session_id);
  auto entity = recorder.create_entity(EntityRow{0, entity_type, text, key, *pseudonym, false, true});
  if (!entity) return brisel::error(entity.error());

  // Read after the new entity is created, so its own id is in the set as well.
  auto manual = session_entities(db, session_id, true);
  if (!manual) return brisel::error(manual.error());
  std::set<std::int64_t> chosen;  // entities the user made: they never give way
  for (const auto& row : *manual) chosen.insert(row.id);
  auto documents = load_session_texts(db, session_id);
  if (!documents) return brisel::error(documents.error());
  auto marked = mark_entity(recorder, *documents, *entity, [&](const OccurrenceRow& o) { return !chosen.count(o.entity_id); });
  if (!marked) return brisel::error(marked.error());

  // Stored in the same transaction as the change itself, so the history holds the step exactly
  // when the rows have changed.
  if (auto st = record_step(db, session_id, std::nullopt, "add_term", {entity->id}, recorder.change()); !st)
    return brisel::error(st.error());
  if (auto st = tx->commit(); !st) return brisel::error(st.error());
  return Outcome<EntityRow>(std::move(*entity));
}

Result<std::vector<Detected>> with_manual_terms(Connection& db, const std::string& session_id, std::string_view markdown,
                                                std::vector<Detected> found) {
  auto manual = session_entities(db, session_id, true);
  if (!manual) return brisel::error(manual.error());
  // Here, and when no term is found in the text, the findings come back in the order they arrived;
  // only a merged result is sorted by start.
  if (manual->empty()) return found;

  TermFinder finder(markdown);
  std::vector<Detected> matches;
  for (const auto& row : *manual)
    for (const auto& range : finder.find(row.match_key))
      matches.push_back(Detected{range.start, range.end, row.entity_type, row.original_text, row.match_key});
  if (matches.empty()) return found;
  matches = longest_first(std::move(matches));

  // Sorted before the list below is built, because the indexes that place_matches returns are used
  // on `found` as well.
  std::sort(found.begin(), found.end(), [](const Detected& a, const Detected& b) { return a.start < b.start; });
  std::vector<OccurrenceRow> detected;
  // Dresses the findings as occurrences, the form place_matches works on. They have no rows yet,
  // so the id is just the index in `found`, and document and entity stay blank.
  for (std::size_t i = 0; i < found.size(); ++i)
    detected.push_back(OccurrenceRow{static_cast<std::int64_t>(i), {}, 0, static_cast<std::int64_t>(found[i].start),
                                     static_cast<std::int64_t>(found[i].end)});
  std::vector<TextRange> ranges;
  for (const auto& m : matches) ranges.push_back(TextRange{m.start, m.end});
  // The predicate accepts every finding: none of them comes from the user, so each may give way.
  Placement placement = place_matches(ranges, detected, [](const OccurrenceRow&) { return true; });

  std::vector<bool> replaced(found.size(), false);
  // `replaced` counts in `found` and `placed` in `matches`; mixing them up would drop or add the
  // wrong ranges.
  for (std::size_t index : placement.replaced) replaced[index] = true;
  std::vector<Detected> out;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (!replaced[i]) out.push_back(std::move(found[i]));
  for (std::size_t index : placement.placed) out.push_back(std::move(matches[index]));
  std::sort(out.begin(), out.end(), [](const Detected& a, const Detected& b) { return a.start < b.start; });
  return out;
}

}  // namespace brisel::store
