/*
 * Puts the text OCR read from a page in the place of the page's picture, and shifts the stored
 * byte offsets that follow it. restore_page_text() drives the rest: it builds the page's text,
 * finds the bytes to replace, places the occurrences, checks for pseudonyms in plain text, and
 * only then moves offsets and writes. Ranges in PageOccurrence count from the start of the page's
 * text until write_page() adds the page's position in the document. Entity rows can be created
 * before the last check, so a refusal leaves nothing behind only because it returns without
 * reaching commit().
 */
#include "store/unflip.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "store/dictionary.hpp"
#include "store/history.hpp"
#include "store/image_spans.hpp"
#include "store/pictures.hpp"
#include "store/session_reads.hpp"
#include "store/sessions.hpp"
#include "store/session_texts.hpp"
#include "store/term_match.hpp"
#include "text/markdown.hpp"
#include "text/normalize.hpp"

namespace brisel::store {

std::string page_markdown(const std::vector<pictures::OcrWord>& words) {
  std::string out;
  std::string paragraph;
  // The break is written before a paragraph, and only when something precedes it, so the result
  // neither starts nor ends with blank lines. Non-empty words "Le" and "chat" in one paragraph and
  // "dort" in the next give "Le chat", a blank line, then "dort".
  auto flush = [&] {
    if (paragraph.empty()) return;
    if (!out.empty()) out += "\n\n";
    out += text::escape_markdown(paragraph);
    paragraph.clear();
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].text.empty()) continue;
    if (i > 0 && words[i].paragraph != words[i - 1].paragraph) flush();
    if (!paragraph.empty()) paragraph += ' ';
    paragraph += words[i].text;
  }
  // No change of paragraph follows the last word, so the last paragraph is written here.
  flush();
  return out;
}

namespace {

// The fields stand in the column order of the SELECT in read_document(), which fills them by
// position.
struct PageDocument {
  std::string session_id;
  std::string filename;
  std::string status;
  std::string original_md;
};

// An unknown id gives an empty optional, not an error. step() is false both when there is no row
// and when the query fails, so status() has to be asked to tell the two apart.
Result<std::optional<PageDocument>> read_document(Connection& db, const std::string& id) {
  auto stmt = db.prepare("SELECT session_id, filename, status, COALESCE(original_md, '') FROM documents WHERE id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, id);
  std::optional<PageDocument> document;
  if (stmt->step()) document = PageDocument{stmt->text(0), stmt->text(1), stmt->text(2), stmt->text(3)};
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return document;
}

// The bytes of the Markdown that the page's text replaces: the picture's reference, and with an empty
// text the paragraph break beside it too, so that no stray blank lines are left.
struct Splice {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Takes the first reference to the picture. The closing parenthesis is part of the search, so the
// id "p1" does not match a reference to "p10".
std::optional<Splice> find_reference(std::string_view markdown, const std::string& picture_id, bool empty_text) {
  const std::string reference = "![](brisel-image://" + picture_id + ")";
  const std::size_t at = markdown.find(reference);
  if (at == std::string_view::npos) return std::nullopt;
  Splice splice{at, at + reference.size()};
  if (empty_text) {
    // Only one of the two breaks goes. With paragraphs A and B around the picture, dropping the
    // break after it leaves A, a blank line and B; dropping both would run A and B together. The
    // break before is taken only when none follows, as at the end of the document.
    if (markdown.substr(splice.end, 2) == "\n\n") splice.end += 2;
    else if (splice.start >= 2 && markdown.substr(splice.start - 2, 2) == "\n\n") splice.start -= 2;
  }
  return splice;
}

// An occurrence of the new text, in bytes of the page's Markdown.
struct PageOccurrence {
  std::int64_t entity_id = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The analyzer's findings (the session's dictionary ahead of them) as occurrences of the session's rows.
Result<std::vector<PageOccurrence>> place_findings(Connection& db, const PageDocument& document, const std::string& page,
                                                   const DetectFn& detect) {
  // The findings are ranges of `page`, and they are kept as such. Several findings can resolve to
  // the same row, which then has several occurrences.
  auto findings = with_manual_terms(db, document.session_id, page, detect(page));
  if (!findings) return brisel::error(findings.error());
  auto session = find_session(db, document.session_id);
  if (!session) return brisel::error(session.error());
  // A session that is not found is treated as one without prefixes of its own.
  const std::string prefixes = *session ? (*session)->pseudonym_prefixes : "{}";
  std::vector<PageOccurrence> placed;
  for (const auto& finding : *findings) {
    auto entity = find_or_create_entity(db, document.session_id, prefixes, finding);
    if (!entity) return brisel::error(entity.error());
    placed.push_back(PageOccurrence{*entity, finding.start, finding.end});
  }
  return placed;
}

// The rows blacked out in the picture stay hidden in its text: each is marked where its text stands as
// whole words outside what is marked already.
void place_redacted_rows(const std::string& page, const std::vector<pictures::OcrWord>& words,
                         const std::vector<EntityRecord>& rows, std::vector<PageOccurrence>& placed) {
  const TermFinder finder(page);
  std::set<std::int64_t> done;
  for (const ImageSpan& span : image_spans(words, rows)) {
    // One row can have several spans in the picture. find() already returns every place where its
    // text stands, so each row is handled once.
    if (!done.insert(span.entity->id).second) continue;
    // Sorted again for every row, because the matches of the row before were appended at the end.
    std::sort(placed.begin(), placed.end(), [](const PageOccurrence& a, const PageOccurrence& b) { return a.start < b.start; });
    // Rebuilt for every row, so that places given to earlier rows count as taken for the later
    // ones. Where two rows could claim the same words, the one whose span comes first keeps them.
    std::vector<OccurrenceRow> taken;
    for (const auto& o : placed)
      taken.push_back(OccurrenceRow{0, {}, o.entity_id, static_cast<std::int64_t>(o.start), static_cast<std::int64_t>(o.end)});
    const auto matches = finder.find(text::match_key(span.entity->original_text));
    for (std::size_t index : place_matches(matches, taken, [](const OccurrenceRow&) { return false; }).placed)
      placed.push_back(PageOccurrence{span.entity->id, matches[index].start, matches[index].end});
  }
}

// The session's pseudonyms that the new text holds as plain text: whole tokens outside the occurrences
// of hidden rows.
std::vector<DriftOffender> plain_pseudonyms(const std::string& page, const std::vector<PageOccurrence>& placed,
                                            const std::vector<EntityRecord>& rows, const std::string& document_id,
                                            const std::string& filename) {
  // An occurrence of a row in clear hides nothing, so a pseudonym inside it still counts as plain
  // text.
  std::set<std::int64_t> in_clear;
  // A set, so a pseudonym shared by several rows is searched once and the offenders come out in a
  // fixed order.
  std::set<std::string> pseudonyms;
  for (const auto& row : rows) {
    if (row.is_deanonymized) in_clear.insert(row.id);
    pseudonyms.insert(row.pseudonym);
  }
  // The search reads through the Markdown escapes, while `placed` holds ranges of the page as
  // written. source_offset turns each hit back into page bytes before the two are compared.
  const text::DetectionView view = text::detection_view(page);
  auto hidden = [&](std::size_t start, std::size_t end) {
    return std::any_of(placed.begin(), placed.end(), [&](const PageOccurrence& o) {
      // Ranges are half-open: [5, 9) and [9, 12) do not overlap, while a shared byte is enough to
      // count as hidden.
      return !in_clear.count(o.entity_id) && o.start < end && start < o.end;
    });
  };
  std::vector<DriftOffender> offenders;
  for (const auto& pseudonym : pseudonyms) {
    if (pseudonym.empty()) continue;
    for (std::size_t at = view.text.find(pseudonym); at != std::string::npos; at = view.text.find(pseudonym, at + 1)) {
      if (!stands_as_token(view.text, at, at + pseudonym.size())) continue;
      if (hidden(view.source_offset[at], view.source_offset[at + pseudonym.size()])) continue;
      offenders.push_back(DriftOffender{pseudonym, document_id, filename});
      // One plain occurrence is enough to report the pseudonym.
      break;
    }
  }
  return offenders;
}

// The document's occurrences around the splice: those inside it go, those after it move.
Status move_occurrences(Connection& db, const std::string& document_id, const Splice& splice, std::int64_t delta) {
  // This has to run before the move below. With the splice at [100, 140) and a delta of -30, an
  // occurrence at [145, 150) moves to [115, 120); a delete run afterwards would take it for one
  // inside the splice. An occurrence at [90, 100) only touches the splice and stays.
  auto drop = db.prepare("DELETE FROM occurrences WHERE document_id = ?1 AND start_byte < ?3 AND end_byte > ?2");
  if (!drop) return brisel::error(drop.error());
  if (auto st = drop->bind(1, document_id).bind(2, static_cast<std::int64_t>(splice.start))
                    .bind(3, static_cast<std::int64_t>(splice.end)).run();
      !st)
    return st;
  auto move = db.prepare(
      "UPDATE occurrences SET start_byte = start_byte + ?3, end_byte = end_byte + ?3 WHERE document_id = ?1 AND start_byte >= ?2");
  if (!move) return brisel::error(move.error());
  return move->bind(1, document_id).bind(2, static_cast<std::int64_t>(splice.end)).bind(3, delta).run();
}

// Must come after move_occurrences(): the new rows start at or after the splice's start, so a
// later pass could delete or shift them.
Status write_page(Connection& db, const std::string& document_id, const std::string& picture_id, const std::string& markdown,
                  std::size_t page_start, const std::vector<PageOccurrence>& placed) {
  auto insert = db.prepare("INSERT INTO occurrences (document_id, entity_id, start_byte, end_byte) VALUES (?1, ?2, ?3, ?4)");
  if (!insert) return brisel::error(insert.error());
  for (const auto& o : placed)
    if (auto st = insert->reset().bind(1, document_id).bind(2, o.entity_id).bind(3, static_cast<std::int64_t>(page_start + o.start))
                      .bind(4, static_cast<std::int64_t>(page_start + o.end)).run();
        !st)
      return st;
  auto text = db.prepare("UPDATE documents SET original_md = ?2, content_version = content_version + 1 WHERE id = ?1");
  if (!text) return brisel::error(text.error());
  if (auto st = text->bind(1, document_id).bind(2, markdown).run(); !st) return st;
  auto picture = db.prepare("DELETE FROM document_pictures WHERE document_id = ?1 AND picture_id = ?2");
  if (!picture) return brisel::error(picture.error());
  if (auto st = picture->bind(1, document_id).bind(2, picture_id).run(); !st) return st;
  return forget_document_steps(db, document_id);
}

}  // namespace

// A refusal is an Outcome inside a successful Result; a database failure is the Result's own
// error. Callers have to check both levels.
Result<Outcome<PageRestored>> restore_page_text(Connection& db, const std::string& document_id, const std::string& picture_id,
                                                const DetectFn& detect) {
  // Opened before the first read, so that no other writer can change the status, the text or the
  // offsets between the checks and the writes.
  auto tx = Transaction::begin(db);
  if (!tx) return brisel::error(tx.error());
  auto document = read_document(db, document_id);
  if (!document) return brisel::error(document.error());
  if (!*document) return Outcome<PageRestored>(refuse(404, "Document not found"));
  if ((*document)->status != "done") return Outcome<PageRestored>(refuse(409, "The document is not processed yet"));
  auto picture = find_picture(db, document_id, picture_id);
  if (!picture) return brisel::error(picture.error());
  if (!*picture) return Outcome<PageRestored>(refuse(404, "Image not found"));
  if (!(*picture)->is_page_flip)
    return Outcome<PageRestored>(refuse(409, "Only a page shown as a picture can be restored as text"));

  const std::string page = page_markdown((*picture)->words);
  const std::string& original = (*document)->original_md;
  auto splice = find_reference(original, picture_id, page.empty());
  // An error rather than a refusal: the picture is recorded for the document, yet its Markdown
  // holds no reference to it, so the stored data disagree.
  if (!splice) return brisel::error("the Markdown of document " + document_id + " does not show its picture " + picture_id);

  auto placed = place_findings(db, **document, page, detect);
  if (!placed) return brisel::error(placed.error());
  // Read after place_findings(), which may have added rows, so that their pseudonyms are checked
  // too.
  auto rows = session_entity_records(db, (*document)->session_id);
  if (!rows) return brisel::error(rows.error());
  // Runs after the analyzer's findings are placed, so those keep their places and the redacted
  // rows only fill what is left.
  place_redacted_rows(page, (*picture)->words, *rows, *placed);
  auto offenders = plain_pseudonyms(page, *placed, *rows, document_id, (*document)->filename);
  if (!offenders.empty()) return Outcome<PageRestored>(regeneration_drift(offenders));

  const std::string markdown = original.substr(0, splice->start) + page + original.substr(splice->end);
  // Both sizes are cast before the subtraction, since an unsigned difference would wrap when the
  // page's text is shorter than the reference. A 60-byte reference replaced by 400 bytes gives
  // 340, and an occurrence at [1000, 1010) after it moves to [1340, 1350).
  const auto delta = static_cast<std::int64_t>(page.size()) - static_cast<std::int64_t>(splice->end - splice->start);
  if (auto st = move_occurrences(db, document_id, *splice, delta); !st) return brisel::error(st.error());
  // Uses the same border and delta as the occurrences, so that offsets kept in the session's undo
  // steps still agree with the new Markdown.
  if (auto st = move_step_offsets(db, (*document)->session_id, document_id, static_cast<std::int64_t>(splice->end), delta); !st)
    return brisel::error(st.error());
  if (auto st = write_page(db, document_id, picture_id, markdown, splice->start, *placed); !st) return brisel::error(st.error());
  if (auto st = tx->commit(); !st) return brisel::error(st.error());
  // Nothing before the splice changed, so its start is also the position in the new Markdown. When
  // OCR read nothing, start and end are equal.
  return Outcome<PageRestored>(PageRestored{splice->start, splice->start + page.size()});
}

}  // namespace brisel::store
