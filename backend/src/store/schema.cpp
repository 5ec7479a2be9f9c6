#include "store/schema.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace brisel::store {

namespace {

// Entity model: an entity is one distinct original text of a session (matched by its folded key) with
// its pseudonym; entities that were merged share a pseudonym. An occurrence is where an entity stands
// in a document's original Markdown (UTF-8 byte range). The anonymized Markdown is always derived from
// the original Markdown and the occurrences, so the two cannot drift apart. Original files are kept
// here too, so that a replica of this one file is a complete backup.
constexpr std::string_view kVersion1 = R"sql(
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  pseudonym_prefixes TEXT NOT NULL DEFAULT '{}',
  owner_id INTEGER,
  created_at TEXT NOT NULL,
  seq INTEGER NOT NULL
);
CREATE TABLE pseudonym_counters (
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  entity_type TEXT NOT NULL,
  last_number INTEGER NOT NULL,
  PRIMARY KEY (session_id, entity_type)
) WITHOUT ROWID;
CREATE TABLE documents (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  filename TEXT NOT NULL,
  format TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('queued', 'processing', 'done', 'error')),
  error_message TEXT,
  encoding TEXT,
  original_md TEXT,
  content_version INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  seq INTEGER NOT NULL
);
CREATE UNIQUE INDEX documents_by_name ON documents(session_id, filename);
CREATE INDEX documents_unsettled ON documents(status) WHERE status IN ('queued', 'processing');
CREATE TABLE document_files (
  document_id TEXT PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,
  bytes BLOB NOT NULL
);
CREATE TABLE entities (
  id INTEGER PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  entity_type TEXT NOT NULL,
  original_text TEXT NOT NULL,
  match_key TEXT NOT NULL,
  pseudonym TEXT NOT NULL,
  is_deanonymized INTEGER NOT NULL DEFAULT 0,
  is_manual INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX entities_by_key ON entities(session_id, match_key);
CREATE INDEX entities_by_pseudonym ON entities(session_id, pseudonym);
CREATE TABLE occurrences (
  id INTEGER PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
  start_byte INTEGER NOT NULL,
  end_byte INTEGER NOT NULL,
  CHECK (end_byte > start_byte)
);
CREATE INDEX occurrences_by_document ON occurrences(document_id, start_byte);
CREATE INDEX occurrences_by_entity ON occurrences(entity_id);
-- Every change made in review (edits, merges, propagation) as one step that undo can take back.
CREATE TABLE history (
  id INTEGER PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  document_id TEXT REFERENCES documents(id) ON DELETE CASCADE,
  action TEXT NOT NULL,
  undo TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX history_by_document ON history(document_id, id);
-- Documents deleted while someone may still be watching them: their status reads "Cancelled".
CREATE TABLE cancelled_documents (
  id TEXT PRIMARY KEY,
  cancelled_at TEXT NOT NULL
);
)sql";

// Undo and propagation look up a session's latest steps.
constexpr std::string_view kVersion2 = R"sql(
CREATE INDEX history_by_session ON history(session_id, id);
)sql";

// The pictures of a processed document (found in the file, or a page drawn as a picture), with the
// words OCR read in each and their boxes as JSON [[text, x, y, w, h, line, paragraph], …]. Where personal data
// stands in a picture is derived from these words and the session's entities on every read.
constexpr std::string_view kVersion3 = R"sql(
CREATE TABLE document_pictures (
  id INTEGER PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  picture_id TEXT NOT NULL,
  media_type TEXT NOT NULL,
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  is_page_flip INTEGER NOT NULL DEFAULT 0,
  bytes BLOB NOT NULL,
  ocr_words TEXT NOT NULL DEFAULT '[]'
);
CREATE UNIQUE INDEX document_pictures_by_document ON document_pictures(document_id, picture_id);
)sql";

// The server's own configuration, written once by the first-run setup; its users, the one-time
// sign-in tokens sent to them, their signed-in browsers and their passkeys (only a SHA-256 of each
// token is kept). A removed user keeps their row (removed_at) and their sessions, so that adding the
// address again gives them back; ids are never reused. The SMTP password and the bucket secret stay
// in this file, which only the service's user can read.
constexpr std::string_view kVersion4 = R"sql(
CREATE TABLE server_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  frontend_url TEXT NOT NULL,
  tls_mode TEXT NOT NULL CHECK (tls_mode IN ('files', 'internal', 'acme', 'none')),
  cert_path TEXT,
  key_path TEXT,
  smtp_host TEXT NOT NULL,
  smtp_port INTEGER NOT NULL,
  smtp_user TEXT NOT NULL,
  smtp_password TEXT NOT NULL,
  smtp_sender TEXT NOT NULL,
  smtp_starttls INTEGER NOT NULL,
  backup_kind TEXT CHECK (backup_kind IN ('s3', 'file')),
  backup_bucket TEXT,
  backup_endpoint TEXT,
  backup_region TEXT,
  backup_access_key_id TEXT,
  backup_secret_access_key TEXT,
  backup_path TEXT,
  configured_at TEXT NOT NULL
);
CREATE TABLE users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL COLLATE NOCASE UNIQUE,
  role TEXT NOT NULL CHECK (role IN ('admin', 'user')),
  created_at TEXT NOT NULL,
  removed_at TEXT
);
CREATE TABLE sign_in_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at TEXT NOT NULL,
  used_at TEXT
) WITHOUT ROWID;
CREATE INDEX sign_in_tokens_by_user ON sign_in_tokens(user_id);
CREATE TABLE web_sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
) WITHOUT ROWID;
CREATE INDEX web_sessions_by_user ON web_sessions(user_id);
CREATE TABLE passkeys (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  credential_id BLOB NOT NULL UNIQUE,
  public_key BLOB NOT NULL,
  algorithm INTEGER NOT NULL,
  sign_count INTEGER NOT NULL,
  label TEXT,
  created_at TEXT NOT NULL,
  last_used_at TEXT
);
CREATE INDEX passkeys_by_user ON passkeys(user_id);
)sql";

constexpr std::array<std::string_view, 4> kMigrations = {kVersion1, kVersion2, kVersion3, kVersion4};

Result<int> read_version(Connection& connection) {
  auto stmt = connection.prepare("PRAGMA user_version");
  if (!stmt) return brisel::error(stmt.error());
  if (!stmt->step()) return brisel::error(fmt::format("cannot read the schema version: {}", connection.last_error()));
  return static_cast<int>(stmt->integer(0));
}

}  // namespace

int schema_version() { return static_cast<int>(kMigrations.size()); }

Status migrate(Connection& connection) {
  auto current = read_version(connection);
  if (!current) return brisel::error(current.error());
  if (*current > schema_version())
    return brisel::error(fmt::format(
        "the database was written by a newer version of brisel-server (schema {}, this version knows up to {})",
        *current, schema_version()));
  for (int version = *current; version < schema_version(); ++version) {
    auto tx = Transaction::begin(connection);
    if (!tx) return brisel::error(tx.error());
    if (auto st = connection.exec(kMigrations[static_cast<std::size_t>(version)]); !st)
      return brisel::error(fmt::format("migration to schema {} failed: {}", version + 1, st.error()));
    if (auto st = connection.exec(fmt::format("PRAGMA user_version = {}", version + 1)); !st) return st;
    if (auto st = tx->commit(); !st) return st;
  }
  return {};
}

}  // namespace brisel::store
