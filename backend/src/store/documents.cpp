/*
 * Stores uploaded documents with their file bytes and moves them through their processing states.
 * A document is inserted as 'queued', claim_document turns it to 'processing', and set_error ends
 * it with a message; requeue_processing puts claimed ones back in the queue. Deleting a document
 * leaves a mark in cancelled_documents, so that work still under way can learn from is_cancelled
 * that its document is gone, until prune_cancelled clears the mark.
 */
#include "store/documents.hpp"

#include "store/clock.hpp"

namespace brisel::store {

namespace {
// read_document reads these seven columns by position, and load_text repeats them in the same
// order to use it too.
constexpr const char* kSelect =
    "SELECT id, session_id, filename, format, status, error_message, created_at FROM documents";

DocumentRecord read_document(const Statement& row) {
  return DocumentRecord{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.optional_text(5), row.text(6)};
}

// changes() speaks of the latest statement on the connection, so this has to be called right after
// the write it judges.
Result<bool> changed(Connection& db, Status status) {
  if (!status) return brisel::error(status.error());
  return db.changes() > 0;
}
}  // namespace

Result<std::vector<DocumentRecord>> list_documents(Connection& db, const std::string& session_id) {
  auto stmt = db.prepare(std::string(kSelect) + " WHERE session_id = ?1 ORDER BY seq");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, session_id);
  std::vector<DocumentRecord> documents;
  while (stmt->step()) documents.push_back(read_document(*stmt));
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return documents;
}

Result<std::optional<DocumentRecord>> find_document(Connection& db, const std::string& id) {
  auto stmt = db.prepare(std::string(kSelect) + " WHERE id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, id);
  if (stmt->step()) return std::optional<DocumentRecord>(read_document(*stmt));
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return std::optional<DocumentRecord>();
}

Result<bool> document_name_taken(Connection& db, const std::string& session_id, const std::string& filename) {
  auto stmt = db.prepare("SELECT 1 FROM documents WHERE session_id = ?1 AND filename = ?2");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, session_id).bind(2, filename);
  bool taken = stmt->step();
  // A failed step also gives false; without this check a database error would pass for a free
  // name.
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return taken;
}

// The row starts as 'queued' whatever status the record carries. There are two inserts and no
// transaction here: call it inside one, so that a document cannot stay behind without its bytes.
Status insert_document(Connection& db, const DocumentRecord& document, std::string_view bytes) {
  // seq is one more than the highest in the whole table, not in the session: 8 after 7, and 1 in
  // an empty table. It gives the upload order across sessions that unsettled_documents follows.
  auto doc = db.prepare(
      "INSERT INTO documents (id, session_id, filename, format, status, created_at, seq)"
      " VALUES (?1, ?2, ?3, ?4, 'queued', ?5, (SELECT COALESCE(MAX(seq), 0) + 1 FROM documents))");
  if (!doc) return brisel::error(doc.error());
  if (auto st = doc->bind(1, document.id).bind(2, document.session_id).bind(3, document.filename)
                    .bind(4, document.format).bind(5, document.created_at).run(); !st)
    return st;
  auto file = db.prepare("INSERT INTO document_files (document_id, bytes) VALUES (?1, ?2)");
  if (!file) return brisel::error(file.error());
  return file->bind(1, document.id).bind_blob(2, bytes).run();
}

Result<bool> delete_document(Connection& db, const std::string& id) {
  auto tx = Transaction::begin(db);
  if (!tx) return brisel::error(tx.error());
  auto del = db.prepare("DELETE FROM documents WHERE id = ?1");
  if (!del) return brisel::error(del.error());
  auto gone = changed(db, del->bind(1, id).run());
  // With no such document it returns false before the mark is written, so unknown ids leave
  // nothing in cancelled_documents.
  if (!gone || !*gone) return gone;
  // Shares the transaction with the delete, so no other connection sees the document gone without
  // its mark.
  auto mark = db.prepare("INSERT OR REPLACE INTO cancelled_documents (id, cancelled_at) VALUES (?1, ?2)");
  if (!mark) return brisel::error(mark.error());
  if (auto st = mark->bind(1, id).bind(2, now_iso8601()).run(); !st) return brisel::error(st.error());
  if (auto st = tx->commit(); !st) return brisel::error(st.error());
  return true;
}

Result<bool> is_cancelled(Connection& db, const std::string& id) {
  auto stmt = db.prepare("SELECT 1 FROM cancelled_documents WHERE id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, id);
  bool found = stmt->step();
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return found;
}

Result<std::vector<std::string>> unsettled_documents(Connection& db) {
  auto stmt = db.prepare("SELECT id FROM documents WHERE status IN ('queued', 'processing') ORDER BY seq");
  if (!stmt) return brisel::error(stmt.error());
  std::vector<std::string> ids;
  while (stmt->step()) ids.push_back(stmt->text(0));
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return ids;
}

// Also accepts a document already at 'processing', so one left in that state can be taken up
// again. SQLite counts a matched row as changed even if its value stays the same, so the answer is
// true then too; it does not prove that nobody else has claimed it. False means the document is
// deleted or in another state.
Result<bool> claim_document(Connection& db, const std::string& id) {
  auto stmt = db.prepare("UPDATE documents SET status = 'processing' WHERE id = ?1 AND status IN ('queued', 'processing')");
  if (!stmt) return brisel::error(stmt.error());
  return changed(db, stmt->bind(1, id).run());
}

// Applies to all sessions at once and cannot tell abandoned work from work in progress, so call it
// when no document is being processed.
Status requeue_processing(Connection& db) {
  return db.exec("UPDATE documents SET status = 'queued' WHERE status = 'processing'");
}

Status set_error(Connection& db, const std::string& id, const std::string& message) {
  auto stmt = db.prepare("UPDATE documents SET status = 'error', error_message = ?2 WHERE id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  return stmt->bind(1, id).bind(2, message).run();
}

// The joins need the file and the session as well as the document; if one of them is missing, the
// result is empty, just as for an unknown id.
Result<std::optional<DocumentSource>> load_source(Connection& db, const std::string& id) {
  auto stmt = db.prepare(
      "SELECT d.session_id, d.filename, f.bytes, s.pseudonym_prefixes FROM documents d"
      " JOIN document_files f ON f.document_id = d.id JOIN sessions s ON s.id = d.session_id WHERE d.id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, id);
  if (stmt->step())
    return std::optional<DocumentSource>(
        DocumentSource{stmt->text(0), stmt->text(1), std::string(stmt->blob(2)), stmt->text(3)});
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return std::optional<DocumentSource>();
}

Result<std::optional<DocumentText>> load_text(Connection& db, const std::string& id) {
  // A document without text or encoding yet gives empty strings, so callers cannot tell NULL from
  // an empty text here.
  auto stmt = db.prepare(
      "SELECT id, session_id, filename, format, status, error_message, created_at,"
      " COALESCE(original_md, ''), COALESCE(encoding, ''), content_version FROM documents WHERE id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, id);
  if (stmt->step())
    return std::optional<DocumentText>(DocumentText{read_document(*stmt), stmt->text(7), stmt->text(8), stmt->integer(9)});
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return std::optional<DocumentText>();
}

// Unlike the other lookups, a missing row is an error here, so call it for a document known to
// exist.
Result<std::string> load_original_bytes(Connection& db, const std::string& id) {
  auto stmt = db.prepare("SELECT bytes FROM document_files WHERE document_id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, id);
  // Copied out, because SQLite's blob memory does not outlive the statement.
  if (stmt->step()) return std::string(stmt->blob(0));
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return brisel::error("the original file is missing");
}

Status prune_cancelled(Connection& db) {
  // Compares texts, which works only because strftime writes the very format of now_iso8601. A
  // mark from 2026-12-16T14:28:39Z goes once the clock has passed 14:28:39 on the 17th.
  return db.exec("DELETE FROM cancelled_documents WHERE cancelled_at < strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-1 day')");
}

}  // namespace brisel::store
