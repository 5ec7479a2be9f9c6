/*
 * Lists, finds, adds, renames and deletes sessions. Both reads share one SELECT and one row
 * reader, so a row looks the same whichever way it was found. A session that is absent is reported
 * as a value (an empty optional or false), which leaves errors for database failures. Deletion
 * takes several statements and runs them in one transaction; the other operations are a single
 * statement each.
 */
#include "store/sessions.hpp"

#include "store/clock.hpp"

namespace brisel::store {

namespace {
// The column order is the contract with read_session, which reads by position. The subquery gives
// 0 for a session without documents.
constexpr const char* kSelect =
    "SELECT s.id, s.name, s.pseudonym_prefixes, s.created_at,"
    " (SELECT COUNT(*) FROM documents d WHERE d.session_id = s.id) FROM sessions s";

SessionRecord read_session(const Statement& row) {
  return SessionRecord{row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4)};
}
}  // namespace

// The text has a ?1 only when an owner is given, so the bind below follows the same condition.
// Sessions stored with a null owner_id match no owner and appear only in the unfiltered list.
Result<std::vector<SessionRecord>> list_sessions(Connection& db, std::optional<std::int64_t> owner) {
  auto stmt = db.prepare(std::string(kSelect) + (owner ? " WHERE s.owner_id = ?1" : "") + " ORDER BY s.seq DESC");
  if (!stmt) return brisel::error(stmt.error());
  if (owner) stmt->bind(1, *owner);
  std::vector<SessionRecord> sessions;
  while (stmt->step()) sessions.push_back(read_session(*stmt));
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return sessions;
}

Result<std::optional<SessionRecord>> find_session(Connection& db, const std::string& id) {
  auto stmt = db.prepare(std::string(kSelect) + " WHERE s.id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, id);
  if (stmt->step()) return std::optional<SessionRecord>(read_session(*stmt));
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return std::optional<SessionRecord>();
}

// The sequence number is computed inside the INSERT, so no other writer can take it in between: a
// highest seq of 7 gives 8, an empty table gives 1.
Status insert_session(Connection& db, const SessionRecord& session, std::optional<std::int64_t> owner) {
  auto stmt = db.prepare(
      "INSERT INTO sessions (id, name, pseudonym_prefixes, created_at, seq, owner_id)"
      " VALUES (?1, ?2, ?3, ?4, (SELECT COALESCE(MAX(seq), 0) + 1 FROM sessions), ?5)");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, session.id).bind(2, session.name).bind(3, session.pseudonym_prefixes).bind(4, session.created_at);
  if (owner) stmt->bind(5, *owner); else stmt->bind_null(5);
  return stmt->run();
}

Result<bool> rename_session(Connection& db, const std::string& id, const std::string& name) {
  auto stmt = db.prepare("UPDATE sessions SET name = ?2 WHERE id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  if (auto st = stmt->bind(1, id).bind(2, name).run(); !st) return brisel::error(st.error());
  // SQLite counts a matched row even when the name is unchanged, so false really means that the id
  // was not found.
  return db.changes() > 0;
}

// The transaction is declared first and so destroyed last, after the statements are finalized; an
// early return rolls everything back.
Result<std::optional<std::vector<std::string>>> delete_session(Connection& db, const std::string& id) {
  auto tx = Transaction::begin(db);
  if (!tx) return brisel::error(tx.error());
  auto docs = db.prepare("SELECT id FROM documents WHERE session_id = ?1");
  if (!docs) return brisel::error(docs.error());
  docs->bind(1, id);
  std::vector<std::string> ids;
  while (docs->step()) ids.push_back(docs->text(0));
  if (auto st = docs->status(); !st) return brisel::error(st.error());

  // Selects from the documents table, so it must run before the session and its documents are
  // deleted.
  auto mark = db.prepare("INSERT OR REPLACE INTO cancelled_documents (id, cancelled_at) SELECT id, ?2 FROM documents WHERE session_id = ?1");
  if (!mark) return brisel::error(mark.error());
  if (auto st = mark->bind(1, id).bind(2, now_iso8601()).run(); !st) return brisel::error(st.error());
  auto del = db.prepare("DELETE FROM sessions WHERE id = ?1");
  if (!del) return brisel::error(del.error());
  if (auto st = del->bind(1, id).run(); !st) return brisel::error(st.error());
  // The count covers the sessions row alone, not rows removed by foreign keys. Returning without a
  // commit rolls back.
  if (db.changes() == 0) return std::optional<std::vector<std::string>>();
  if (auto st = tx->commit(); !st) return brisel::error(st.error());
  return std::optional<std::vector<std::string>>(std::move(ids));
}

}  // namespace brisel::store
