/*
 * Stores and reads the passkeys of users in one table. Reads share a column list and a row reader,
 * while adding and removing learn from the number of changed rows whether they took effect.
 * Credential ids and public keys are bound and read as blobs, since they are raw bytes.
 */
#include "store/passkeys.hpp"

#include "store/clock.hpp"

namespace brisel::store {

namespace {

// The order is fixed by read_row, which reads by position: a column added in the middle shifts all
// those after it. Queries must name the table `p`.
constexpr const char* kColumns =
    "p.id, p.user_id, p.credential_id, p.public_key, p.algorithm, p.sign_count, p.label, p.created_at, p.last_used_at";

PasskeyRow read_row(const Statement& stmt) {
  PasskeyRow row;
  row.id = stmt.integer(0);
  row.user_id = stmt.integer(1);
  row.credential_id = std::string(stmt.blob(2));
  row.public_key = std::string(stmt.blob(3));
  row.algorithm = static_cast<int>(stmt.integer(4));
  // Kept as a 64-bit integer in the database, because a count up to 4294967295 does not fit a
  // signed 32-bit one.
  row.sign_count = static_cast<std::uint32_t>(stmt.integer(5));
  row.label = stmt.optional_text(6);
  row.created_at = stmt.text(7);
  row.last_used_at = stmt.optional_text(8);
  return row;
}

}  // namespace

Result<bool> add_passkey(Connection& db, const PasskeyRow& row, std::chrono::system_clock::time_point now) {
  // A credential id already registered makes the insert do nothing instead of failing, so the
  // change count is 0 and the result false.
  auto stmt = db.prepare(
      "INSERT INTO passkeys (user_id, credential_id, public_key, algorithm, sign_count, label, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (credential_id) DO NOTHING");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, row.user_id).bind_blob(2, row.credential_id).bind_blob(3, row.public_key).bind(4, row.algorithm);
  stmt->bind(5, static_cast<std::int64_t>(row.sign_count)).bind_optional(6, row.label).bind(7, iso8601(now));
  if (auto st = stmt->run(); !st) return brisel::error(st.error());
  return db.changes() == 1;
}

Result<std::vector<PasskeyRow>> user_passkeys(Connection& db, std::int64_t user_id) {
  auto stmt = db.prepare(std::string("SELECT ") + kColumns + " FROM passkeys p WHERE p.user_id = ?1 ORDER BY p.id");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, user_id);
  std::vector<PasskeyRow> rows;
  while (stmt->step()) rows.push_back(read_row(*stmt));
  // The loop also ends when a step fails; without this check a partial list would pass for a
  // complete one.
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return rows;
}

Result<std::optional<PasskeyRow>> find_passkey(Connection& db, std::string_view credential_id) {
  // The join leaves out passkeys whose user has been removed, though their rows may still be
  // there; they read as not found.
  auto stmt = db.prepare(std::string("SELECT ") + kColumns +
                         " FROM passkeys p JOIN users u ON u.id = p.user_id"
                         " WHERE p.credential_id = ?1 AND u.removed_at IS NULL");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind_blob(1, credential_id);
  std::optional<PasskeyRow> row;
  if (stmt->step()) row = read_row(*stmt);
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return row;
}

Status passkey_used(Connection& db, std::int64_t id, std::uint32_t sign_count,
                    std::chrono::system_clock::time_point now) {
  auto stmt = db.prepare("UPDATE passkeys SET sign_count = ?2, last_used_at = ?3 WHERE id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  return stmt->bind(1, id).bind(2, static_cast<std::int64_t>(sign_count)).bind(3, iso8601(now)).run();
}

Result<bool> remove_passkey(Connection& db, std::int64_t user_id, std::int64_t id) {
  // The user id is part of the condition, so another user's passkey id deletes nothing and gives
  // false.
  auto stmt = db.prepare("DELETE FROM passkeys WHERE id = ?1 AND user_id = ?2");
  if (!stmt) return brisel::error(stmt.error());
  if (auto st = stmt->bind(1, id).bind(2, user_id).run(); !st) return brisel::error(st.error());
  // Must directly follow the delete, as the count is that of the connection's latest change.
  return db.changes() == 1;
}

}  // namespace brisel::store
