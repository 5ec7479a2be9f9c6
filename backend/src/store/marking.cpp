/*
 * Marks free places of an entity's text as occurrences, from a selection in one document or across
 * the session's processed documents. Both entry points check their input, open a transaction, find
 * the entity by match key and load the texts, then hand one ChangeRecorder to mark_entity, which
 * does the writing. What the recorder gathered goes to the history as a step before the commit, so
 * rows and step are committed together. An error or refusal returns before the commit.
 */
#include "store/marking.hpp"

#include "store/history.hpp"
#include "store/term_match.hpp"
#include "text/markdown.hpp"
#include "text/normalize.hpp"

namespace brisel::store {

namespace {

// Passed as `may_yield` by both callers below, so that marking never takes a place from an
// occurrence already there.
bool never_yields(const OccurrenceRow&) { return false; }

}  // namespace

Result<std::size_t> mark_entity(ChangeRecorder& recorder, const std::vector<DocumentOccurrences>& documents,
                                const EntityRow& entity, const std::function<bool(const OccurrenceRow&)>& may_yield) {
  std::size_t added = 0;
  for (const auto& document : documents) {
    // The match offsets are bytes of this document's original Markdown and are stored unchanged as
    // the occurrence's range.
    auto matches = TermFinder(document.original_md).find(entity.match_key);
    if (matches.empty()) continue;
    Placement placement = place_matches(matches, document.occurrences, may_yield);
    // The two index lists point into different vectors: `replaced` into the document's
    // occurrences, `placed` into the matches. Removals go first, so that a new range never stands
    // beside the one it replaces.
    for (std::size_t index : placement.replaced)
      if (auto st = recorder.remove_occurrence(document.occurrences[index]); !st) return brisel::error(st.error());
    for (std::size_t index : placement.placed)
      if (auto st = recorder.add_occurrence(document.id, entity.id, matches[index].start, matches[index].end); !st)
        return brisel::error(st.error());
    // Counts additions only: three places marked with one occurrence replaced adds 3, not 2.
    added += placement.placed.size();
  }
  return added;
}

Result<Outcome<EntityRow>> anonymize_selection(Connection& db, const std::string& session_id, const std::string& document_id,
                                               const std::string& text, const std::string& detected_type) {
  // Trimmed before the checks, so that blanks alone are refused as empty and a new entity stores
  // the text without its outer blanks.
  const std::string selected(trim_blank(text));
  if (selected.empty()) return Outcome<EntityRow>(refuse(422, "text: the selection is empty"));
  // Bytes, not characters: 600 letters of two bytes each make 1200 and are refused.
  if (selected.size() > kMaxTermBytes)
    return Outcome<EntityRow>(refuse(422, "text: a selection is at most " + std::to_string(kMaxTermBytes) + " bytes long"));
  if (!has_letter_or_digit(selected)) return Outcome<EntityRow>(refuse(422, "text: the selection holds no letter or digit"));

  auto tx = Transaction::begin(db);
  if (!tx) return brisel::error(tx.error());
  auto documents = load_session_texts(db, session_id, document_id);
  if (!documents) return brisel::error(documents.error());
  if (documents->empty()) return Outcome<EntityRow>(refuse(409, "The document is not processed yet"));

  ChangeRecorder recorder(db, session_id);
  const std::string key = text::match_key(selected);
  // Looked up by match key, so a selection spelled differently but with the same key reuses the
  // existing row and its pseudonym.
  auto existing = entity_by_key(db, session_id, key);
  if (!existing) return brisel::error(existing.error());
  EntityRow entity;
  if (*existing) {
    entity = **existing;
    if (entity.is_deanonymized) {
      // Selected again after it was put in clear: the reviewer wants it hidden again.
      auto offenders = plain_text_occurrences(db, session_id, entity.pseudonym);
      if (!offenders) return brisel::error(offenders.error());
      if (!offenders->empty()) return Outcome<EntityRow>(regeneration_drift(*offenders));
      EntityRow shown = entity;
      shown.is_deanonymized = false;
      if (auto st = recorder.update_entity(entity, shown); !st) return brisel::error(st.error());
      entity = shown;
    }
  } else {
    auto pseudonym = fresh_pseudonym(db, session_id, detected_type);
    if (!pseudonym) return brisel::error(pseudonym.error());
    // The id 0 is a placeholder; the row create_entity gives back carries the real one, which the
    // occurrences and the step need.
    auto created = recorder.create_entity(EntityRow{0, detected_type, selected, key, *pseudonym, false, true});
    if (!created) return brisel::error(created.error());
    entity = *created;
  }

  auto added = mark_entity(recorder, *documents, entity, never_yields);
  if (!added) return brisel::error(added.error());
  // Only a new entity is refused when nothing was marked, and the missing commit drops its row.
  // For an existing one, zero additions still record a step, which a following propagation can
  // join.
  if (*added == 0 && !*existing)
    return Outcome<EntityRow>(refuse(422, "text: the selection does not stand as whole words in the document outside the entities already marked"));
  if (auto st = record_step(db, session_id, document_id, "anonymize_selection", {entity.id}, recorder.change()); !st)
    return brisel::error(st.error());
  if (auto st = tx->commit(); !st) return brisel::error(st.error());
  return Outcome<EntityRow>(std::move(entity));
}

Result<Outcome<std::size_t>> propagate(Connection& db, const std::string& session_id, const std::string& original_text,
                                       const std::string& pseudonym, const std::optional<std::string>& document_id) {
  // Unescaped first, because the text may come from a span: `a\_b` must give the key of `a_b`.
  const std::string key = text::match_key(text::unescape_markdown(original_text));
  if (key.empty()) return Outcome<std::size_t>(refuse(422, "original_text: a text is required"));

  auto tx = Transaction::begin(db);
  if (!tx) return brisel::error(tx.error());
  auto entity = entity_by_key(db, session_id, key);
  if (!entity) return brisel::error(entity.error());
  if (!*entity) return Outcome<std::size_t>(refuse(404, "Entity not found"));
  if ((*entity)->pseudonym != pseudonym)
    return Outcome<std::size_t>(refuse(422, "pseudonym: the entity of this text has the pseudonym " + (*entity)->pseudonym));

  // No document is named here, so all processed ones are loaded; `document_id` only decides which
  // step the change belongs to.
  auto documents = load_session_texts(db, session_id);
  if (!documents) return brisel::error(documents.error());
  ChangeRecorder recorder(db, session_id);
  auto added = mark_entity(recorder, *documents, **entity, never_yields);
  if (!added) return brisel::error(added.error());
  // Since no occurrence yields, zero added also means none removed: there is nothing to commit or
  // to undo.
  if (*added == 0) return Outcome<std::size_t>(std::size_t{0});

  // Joining is tried first, and a step of its own is recorded only when that gives false; doing
  // both would put the same change in the history twice.
  auto joined = join_latest_step(db, session_id, (*entity)->id, document_id, recorder.change());
  if (!joined) return brisel::error(joined.error());
  if (!*joined)
    if (auto st = record_step(db, session_id, document_id, "propagate", {(*entity)->id}, recorder.change()); !st)
      return brisel::error(st.error());
  if (auto st = tx->commit(); !st) return brisel::error(st.error());
  return Outcome<std::size_t>(*added);
}

}  // namespace brisel::store
