/*
 * Answers whether a user owns a session or document by matching id and owner in one query, so an
 * unknown id and someone else's both give false. A document's owner is that of its session.
 */
#include "store/ownership.hpp"

namespace brisel::store {

namespace {

Result<bool> exists(Connection& db, const std::string& sql, const std::string& id, std::int64_t user_id) {
  auto stmt = db.cached(sql);
  if (!stmt) return brisel::error(stmt.error());
  (*stmt)->bind(1, id).bind(2, user_id);
  const bool found = (*stmt)->step();
  // No row and a failed step both leave `found` false; the status tells them apart.
  if (auto st = (*stmt)->status(); !st) return brisel::error(st.error());
  (*stmt)->finish();
  return found;
}

}  // namespace

Result<bool> owns_session(Connection& db, const std::string& session_id, std::int64_t user_id) {
  return exists(db, "SELECT 1 FROM sessions WHERE id = ?1 AND owner_id = ?2", session_id, user_id);
}

Result<bool> owns_document(Connection& db, const std::string& document_id, std::int64_t user_id) {
  return exists(db, "SELECT 1 FROM documents d JOIN sessions s ON s.id = d.session_id WHERE d.id = ?1 AND s.owner_id = ?2",
                document_id, user_id);
}

}  // namespace brisel::store
