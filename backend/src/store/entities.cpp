/*
 * Turns the findings of a document into stored entities and occurrences, and reads them back.
 * Control runs from save_processed through EntityWriter, which looks an entity up by match key and
 * asks allocate_pseudonym for a name when there is none. The pseudonym counter, the entities and
 * the occurrences are written step by step, so these calls belong inside one transaction, which
 * save_processed opens and find_or_create_entity leaves to its caller. The two readers at the end
 * work from the occurrences table, so an entity without occurrences in the document is absent from
 * both.
 */
#include "store/entities.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "store/clock.hpp"
#include "store/dictionary.hpp"

namespace brisel::store {

std::string pseudonym_prefix(const std::string& prefixes_json, const std::string& entity_type) {
  // With exceptions switched off, malformed JSON gives a discarded value instead of a throw. That
  // value is no object, so bad input ends in the same fallback as a missing key: the type's own
  // name.
  auto prefixes = nlohmann::json::parse(prefixes_json, nullptr, false);
  if (prefixes.is_object()) {
    auto it = prefixes.find(entity_type);
    // A prefix that is not a string, or is empty, counts as no choice. Without the empty test a
    // pseudonym would come out as "_1".
    if (it != prefixes.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  return entity_type;
}

Result<std::string> allocate_pseudonym(Connection& db, const std::string& session_id, const std::string& entity_type,
                                       const std::string& prefix) {
  auto read = db.cached("SELECT last_number FROM pseudonym_counters WHERE session_id = ?1 AND entity_type = ?2");
  if (!read) return brisel::error(read.error());
  (*read)->bind(1, session_id).bind(2, entity_type);
  // No row means the type has not been numbered in this session yet, so counting starts from 0 and
  // the first number tried is 1. step() is false on failure too, which is why the status is read
  // before the number is used.
  std::int64_t number = (*read)->step() ? (*read)->integer(0) : 0;
  if (auto st = (*read)->status(); !st) return brisel::error(st.error());
  (*read)->finish();

  auto taken = db.cached("SELECT 1 FROM entities WHERE session_id = ?1 AND pseudonym = ?2 LIMIT 1");
  if (!taken) return brisel::error(taken.error());
  std::string pseudonym;
  // A pseudonym can be occupied although the counter never gave it out, for instance after a
  // rename by hand. With last_number 4 and "PERSON_5" taken, the loop tries 5, then 6, and returns
  // "PERSON_6".
  for (;;) {
    pseudonym = fmt::format("{}_{}", prefix, ++number);
    (*taken)->reset().bind(1, session_id).bind(2, pseudonym);
    bool used = (*taken)->step();
    if (auto st = (*taken)->status(); !st) return brisel::error(st.error());
    (*taken)->finish();
    if (!used) break;
  }
  // The stored number is the one finally used, skipped ones included, so in the example the
  // counter goes from 4 to 6 and the next call starts at 7. The upsert covers both the first
  // number of a type and later ones.
  auto write = db.cached(
      "INSERT INTO pseudonym_counters (session_id, entity_type, last_number) VALUES (?1, ?2, ?3)"
      " ON CONFLICT (session_id, entity_type) DO UPDATE SET last_number = excluded.last_number");
  if (!write) return brisel::error(write.error());
  if (auto st = (*write)->bind(1, session_id).bind(2, entity_type).bind(3, number).run(); !st) return brisel::error(st.error());
  return pseudonym;
}

namespace {

// The statements of entity lookup and creation, prepared once for a whole document.
class EntityWriter {
 public:
  static Result<EntityWriter> prepare(Connection& db) {
    auto find = db.prepare("SELECT id FROM entities WHERE session_id = ?1 AND match_key = ?2");
    if (!find) return brisel::error(find.error());
    auto insert = db.prepare(
        "INSERT INTO entities (session_id, entity_type, original_text, match_key, pseudonym, created_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert) return brisel::error(insert.error());
    return EntityWriter(db, std::move(*find), std::move(*insert));
  }

  // Looks in three places in order: the map of this writer, the table, then creation. The match
  // key alone decides, so a text already known under one type keeps that entity and its pseudonym
  // even when it is now detected as another type.
  Result<std::int64_t> find_or_create(const std::string& session_id, const std::string& prefixes_json, const Detected& detected) {
    if (auto it = known_.find(detected.match_key); it != known_.end()) return it->second;
    find_.reset().bind(1, session_id).bind(2, detected.match_key);
    bool found = find_.step();
    if (auto st = find_.status(); !st) return brisel::error(st.error());
    if (found) {
      std::int64_t id = find_.integer(0);
      find_.finish();
      return known_[detected.match_key] = id;
    }

    // Runs only after the lookup has failed, because it advances the counter even if the entity is
    // then not inserted.
    auto pseudonym = allocate_pseudonym(db_, session_id, detected.entity_type, pseudonym_prefix(prefixes_json, detected.entity_type));
    if (!pseudonym) return brisel::error(pseudonym.error());
    insert_.reset().bind(1, session_id).bind(2, detected.entity_type).bind(3, detected.original_text)
        .bind(4, detected.match_key).bind(5, *pseudonym).bind(6, now_iso8601());
    if (auto st = insert_.run(); !st) return brisel::error(st.error());
    // The row id must be read straight after the insert. The counter write inside
    // allocate_pseudonym is an insert too, so it has to stay ahead of this one.
    return known_[detected.match_key] = db_.last_insert_rowid();
  }

 private:
  EntityWriter(Connection& db, Statement find, Statement insert) : db_(db), find_(std::move(find)), insert_(std::move(insert)) {}
  // Held by reference: the connection must outlive the writer.
  Connection& db_;
  Statement find_;
  Statement insert_;
  // Match key to entity id. The key carries no session, so one writer must serve a single session.
  // It must not outlive its transaction either, since a rollback would leave ids here that no row
  // has.
  std::unordered_map<std::string, std::int64_t> known_;
};

}  // namespace

Result<std::int64_t> find_or_create_entity(Connection& db, const std::string& session_id, const std::string& prefixes_json,
                                           const Detected& detected) {
  // A writer for one call starts with an empty map, so this path goes to the table. Loops should
  // share one writer, as save_processed does.
  auto writer = EntityWriter::prepare(db);
  if (!writer) return brisel::error(writer.error());
  return writer->find_or_create(session_id, prefixes_json, detected);
}

Result<bool> save_processed(Connection& db, const std::string& document_id, const std::string& original_md,
                            const std::string& encoding, const std::vector<Detected>& found,
                            const ProcessedPictures& pictures) {
  auto tx = Transaction::begin(db);
  if (!tx) return brisel::error(tx.error());
  auto doc = db.prepare(
      "SELECT d.session_id, s.pseudonym_prefixes FROM documents d JOIN sessions s ON s.id = d.session_id"
      " WHERE d.id = ?1 AND d.status = 'processing'");
  if (!doc) return brisel::error(doc.error());
  doc->bind(1, document_id);
  // The join yields a row only while the document exists with status "processing". This is tested
  // inside the transaction, so a result that arrives after a deletion or a requeue writes nothing.
  if (!doc->step()) {
    if (auto st = doc->status(); !st) return brisel::error(st.error());
    return false;
  }
  std::string session_id = doc->text(0);
  std::string prefixes = doc->text(1);

  // The session's dictionary goes ahead of detection.
  auto findings = with_manual_terms(db, session_id, original_md, found);
  if (!findings) return brisel::error(findings.error());

  // Clears marks from an earlier run; without this, processing a document again would store its
  // occurrences twice.
  auto clear = db.prepare("DELETE FROM occurrences WHERE document_id = ?1");
  if (!clear) return brisel::error(clear.error());
  if (auto st = clear->bind(1, document_id).run(); !st) return brisel::error(st.error());

  auto insert = db.prepare("INSERT INTO occurrences (document_id, entity_id, start_byte, end_byte) VALUES (?1, ?2, ?3, ?4)");
  if (!insert) return brisel::error(insert.error());
  auto writer = EntityWriter::prepare(db);
  if (!writer) return brisel::error(writer.error());
  // Entities are created in the order of the findings, so new pseudonyms are numbered in that
  // order. A name that occurs five times costs one lookup or creation and gives five occurrence
  // rows with the same entity id.
  for (const auto& item : *findings) {
    auto entity = writer->find_or_create(session_id, prefixes, item);
    if (!entity) return brisel::error(entity.error());
    if (auto st = insert->reset().bind(1, document_id).bind(2, *entity).bind(3, static_cast<std::int64_t>(item.start))
                      .bind(4, static_cast<std::int64_t>(item.end)).run(); !st)
      return brisel::error(st.error());
  }
  // The same writer continues after the text, so a name seen in both places gets one entity, and
  // new names from pictures take later numbers than those from the text. The id is dropped because
  // no occurrence is stored.
  for (const auto& item : pictures.found)
    if (auto entity = writer->find_or_create(session_id, prefixes, item); !entity) return brisel::error(entity.error());
  if (auto st = replace_pictures(db, document_id, pictures.pictures); !st) return brisel::error(st.error());
  // Leaving "processing" here also makes a second save of the same run return false. The higher
  // content_version marks that the content has changed.
  auto done = db.prepare(
      "UPDATE documents SET original_md = ?2, encoding = ?3, status = 'done', error_message = NULL,"
      " content_version = content_version + 1 WHERE id = ?1");
  if (!done) return brisel::error(done.error());
  if (auto st = done->bind(1, document_id).bind(2, original_md).bind(3, encoding).run(); !st) return brisel::error(st.error());
  if (auto st = tx->commit(); !st) return brisel::error(st.error());
  return true;
}

Result<std::vector<Occurrence>> document_occurrences(Connection& db, const std::string& document_id) {
  // Where two ranges start together the longer comes first: 10 to 20 precedes 10 to 15, so an
  // enclosing range is met before the one inside it.
  auto stmt = db.prepare("SELECT entity_id, start_byte, end_byte FROM occurrences WHERE document_id = ?1 ORDER BY start_byte, end_byte DESC");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, document_id);
  std::vector<Occurrence> occurrences;
  while (stmt->step())
    occurrences.push_back(Occurrence{stmt->integer(0), static_cast<std::size_t>(stmt->integer(1)), static_cast<std::size_t>(stmt->integer(2))});
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return occurrences;
}

Result<std::unordered_map<std::int64_t, EntityRecord>> document_entities(Connection& db, const std::string& document_id) {
  // The subquery gives an entity once however many occurrences it has. Entities known only from
  // the document's pictures are not returned.
  auto stmt = db.prepare(
      "SELECT e.id, e.session_id, e.entity_type, e.original_text, e.pseudonym, e.is_deanonymized, e.is_manual"
      " FROM entities e WHERE e.id IN (SELECT entity_id FROM occurrences WHERE document_id = ?1)");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, document_id);
  std::unordered_map<std::int64_t, EntityRecord> entities;
  while (stmt->step()) {
    EntityRecord e{stmt->integer(0), stmt->text(1), stmt->text(2), stmt->text(3), stmt->text(4), stmt->integer(5) != 0, stmt->integer(6) != 0};
    entities.emplace(e.id, std::move(e));
  }
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return entities;
}

}  // namespace brisel::store
