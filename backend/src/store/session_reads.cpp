/*
 * Reads a session's entities and document texts, and offers a read transaction that lets several
 * such reads see one state of the database.
 */
#include "store/session_reads.hpp"

namespace brisel::store {

Result<ReadSnapshot> ReadSnapshot::begin(Connection& db) {
  // SQLite's plain BEGIN is deferred: the state is fixed by the first read, not here. It fails
  // inside an open transaction, so snapshots cannot be nested.
  if (auto st = db.exec("BEGIN"); !st) return brisel::error(st.error());
  return ReadSnapshot(db);
}

ReadSnapshot::~ReadSnapshot() {
  // A destructor cannot report a failure, so the result is dropped.
  if (db_) (void)db_->exec("COMMIT");
}

Result<std::vector<EntityRecord>> session_entity_records(Connection& db, const std::string& session_id) {
  auto stmt = db.prepare(
      "SELECT id, session_id, entity_type, original_text, pseudonym, is_deanonymized, is_manual"
      " FROM entities WHERE session_id = ?1 ORDER BY id");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, session_id);
  std::vector<EntityRecord> entities;
  while (stmt->step())
    entities.push_back(EntityRecord{stmt->integer(0), stmt->text(1), stmt->text(2), stmt->text(3), stmt->text(4),
                                    stmt->integer(5) != 0, stmt->integer(6) != 0});
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return entities;
}

std::unordered_map<std::int64_t, EntityRecord> entities_by_id(const std::vector<EntityRecord>& entities) {
  std::unordered_map<std::int64_t, EntityRecord> out;
  out.reserve(entities.size());
  for (const auto& entity : entities) out.emplace(entity.id, entity);
  return out;
}

Result<std::vector<DocumentText>> session_document_texts(Connection& db, const std::string& session_id) {
  auto documents = list_documents(db, session_id);
  if (!documents) return brisel::error(documents.error());
  std::vector<DocumentText> texts;
  texts.reserve(documents->size());
  for (const auto& document : *documents) {
    // One query per document, so callers wanting a consistent set hold a ReadSnapshot, as
    // search_session does.
    auto text = load_text(db, document.id);
    if (!text) return brisel::error(text.error());
    // Documents for which load_text finds nothing are left out, so the result may be shorter than
    // the list.
    if (*text) texts.push_back(std::move(**text));
  }
  return texts;
}

}  // namespace brisel::store
