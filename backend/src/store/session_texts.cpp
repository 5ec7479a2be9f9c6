/*
 * Reads the processed documents of a session and finds where a term stands in clear text. Document
 * rows are read to their end first and each one's occurrences are fetched afterwards by its id. To
 * get a new pseudonym, names are allocated and searched for until one appears in clear in no
 * document. Occurrence offsets count bytes of the stored Markdown, escapes included, so hits found
 * in the unescaped view are mapped back before the two are compared.
 */
#include "store/session_texts.hpp"

#include <algorithm>

#include "store/entities.hpp"
#include "text/markdown.hpp"

namespace brisel::store {

namespace {

// Cached because load_session_texts runs it once per document. place_matches depends on the order
// by start for its single forward pass; at equal starts the longer range comes first.
Result<std::vector<OccurrenceRow>> occurrences_of(Connection& db, const std::string& document_id) {
  auto stmt = db.cached(
      "SELECT id, entity_id, start_byte, end_byte FROM occurrences WHERE document_id = ?1 ORDER BY start_byte, end_byte DESC");
  if (!stmt) return brisel::error(stmt.error());
  (*stmt)->bind(1, document_id);
  std::vector<OccurrenceRow> rows;
  while ((*stmt)->step())
    rows.push_back(OccurrenceRow{(*stmt)->integer(0), document_id, (*stmt)->integer(1), (*stmt)->integer(2), (*stmt)->integer(3)});
  if (auto st = (*stmt)->status(); !st) return brisel::error(st.error());
  (*stmt)->finish();
  return rows;
}

// A piece of the text that appears as it is in the Markdown whatever escapes surround it: its
// longest run without ASCII punctuation (which Markdown may escape with a backslash).
std::string_view unescaped_piece(std::string_view text) {
  // For "John_Smith-42" the runs are "John" (4), "Smith" (5) and "42" (2), so "Smith" is returned.
  // On a tie the earlier run stays. The result points into `text` and must not outlive it.
  std::string_view best;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The end of the text closes the last run like a punctuation mark would; it is tested first so
    // that text[i] is not read past the end.
    if (i == text.size() || text::is_ascii_punctuation(text[i])) {
      if (i - from > best.size()) best = text.substr(from, i - from);
      from = i + 1;
    }
  }
  return best;
}

}  // namespace

Result<std::vector<DocumentOccurrences>> load_session_texts(Connection& db, const std::string& session_id,
                                                            const std::optional<std::string>& only_document) {
  // A null ?2 switches the id filter off. An id that is unknown, belongs to another session or is
  // not yet done gives an empty list, not an error.
  auto stmt = db.prepare(
      "SELECT id, filename, original_md FROM documents WHERE session_id = ?1 AND status = 'done'"
      " AND (?2 IS NULL OR id = ?2) ORDER BY seq");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, session_id).bind_optional(2, only_document);
  std::vector<DocumentOccurrences> documents;
  while (stmt->step()) documents.push_back(DocumentOccurrences{stmt->text(0), stmt->text(1), stmt->text(2), {}});
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  for (auto& document : documents) {
    auto occurrences = occurrences_of(db, document.id);
    if (!occurrences) return brisel::error(occurrences.error());
    document.occurrences = std::move(*occurrences);
  }
  return documents;
}

Result<std::vector<DriftOffender>> plain_text_occurrences(Connection& db, const std::string& session_id, std::string_view text) {
  std::vector<DriftOffender> offenders;
  // An empty needle would match at every position of the view.
  if (text.empty()) return offenders;
  // Only documents holding a piece of the text are read in full.
  auto stmt = db.prepare(
      "SELECT id, filename, original_md FROM documents WHERE session_id = ?1 AND status = 'done'"
      " AND instr(original_md, ?2) > 0 ORDER BY seq");
  if (!stmt) return brisel::error(stmt.error());
  // The stored Markdown may hold "\_" where the text has "_", so searching it for the whole text
  // could miss a document. The piece only narrows the choice; the exact search follows on the
  // view.
  stmt->bind(1, session_id).bind(2, unescaped_piece(text));
  struct Candidate {
    std::string id, filename, markdown;
  };
  std::vector<Candidate> candidates;
  while (stmt->step()) candidates.push_back(Candidate{stmt->text(0), stmt->text(1), stmt->text(2)});
  if (auto st = stmt->status(); !st) return brisel::error(st.error());

  // Prepared once and rerun for each candidate. Entities shown in clear are left out, so their
  // occurrences do not cover a hit.
  auto hidden = db.prepare(
      "SELECT o.start_byte, o.end_byte FROM occurrences o JOIN entities e ON e.id = o.entity_id"
      " WHERE o.document_id = ?1 AND e.is_deanonymized = 0 ORDER BY o.start_byte");
  if (!hidden) return brisel::error(hidden.error());
  for (const auto& candidate : candidates) {
    // The text as readers see it: Markdown escapes removed.
    text::DetectionView view = text::detection_view(candidate.markdown);
    std::vector<TextRange> hits;
    for (std::size_t at = view.text.find(text); at != std::string::npos; at = view.text.find(text, at + 1))
      if (stands_as_token(view.text, at, at + text.size()))
        hits.push_back(TextRange{view.source_offset[at], view.source_offset[at + text.size()]});
    if (hits.empty()) continue;
    std::vector<TextRange> covered;
    hidden->reset().bind(1, candidate.id);
    while (hidden->step())
      covered.push_back(TextRange{static_cast<std::size_t>(hidden->integer(0)), static_cast<std::size_t>(hidden->integer(1))});
    if (auto st = hidden->status(); !st) return brisel::error(st.error());
    // Ranges are half-open: a hit [10, 18) beside an occurrence [18, 25) does not overlap it and
    // counts as plain. One uncovered hit is enough, and a document is reported once however many
    // it has.
    bool plain = std::any_of(hits.begin(), hits.end(), [&](const TextRange& hit) {
      return std::none_of(covered.begin(), covered.end(), [&](const TextRange& c) { return c.start < hit.end && hit.start < c.end; });
    });
    if (plain) offenders.push_back(DriftOffender{std::string(text), candidate.id, candidate.filename});
  }
  return offenders;
}

Result<std::string> fresh_pseudonym(Connection& db, const std::string& session_id, const std::string& entity_type) {
  auto prefixes = db.prepare("SELECT pseudonym_prefixes FROM sessions WHERE id = ?1");
  if (!prefixes) return brisel::error(prefixes.error());
  prefixes->bind(1, session_id);
  // A session that does not exist falls back to "{}"; a failed read does too, but the status check
  // below returns its error.
  std::string prefixes_json = prefixes->step() ? prefixes->text(0) : "{}";
  if (auto st = prefixes->status(); !st) return brisel::error(st.error());
  const std::string prefix = pseudonym_prefix(prefixes_json, entity_type);
  // Ends only on an unseen name or an error, so it relies on allocate_pseudonym giving a different
  // name at each call.
  for (;;) {
    auto pseudonym = allocate_pseudonym(db, session_id, entity_type, prefix);
    if (!pseudonym) return pseudonym;
    auto seen = plain_text_occurrences(db, session_id, *pseudonym);
    if (!seen) return brisel::error(seen.error());
    if (seen->empty()) return pseudonym;
  }
}

}  // namespace brisel::store
