/*
 * Stores and checks the two kinds of token behind a sign-in. A sign-in token is added, then
 * exchanged once for its user id; a web session is then looked up by hash until it expires, is
 * removed or its user is removed. Callers pass hashes and, apart from the token's expiry, the
 * current time. Times are compared as text in SQL, so each one must come from iso8601 and that
 * format must sort in time order.
 */
#include "store/sign_in.hpp"

#include "store/clock.hpp"

namespace brisel::store {

Status add_sign_in_token(Connection& db, std::int64_t user_id, const std::string& token_hash,
                         std::chrono::system_clock::time_point expires_at) {
  auto stmt = db.prepare("INSERT INTO sign_in_tokens (token_hash, user_id, expires_at) VALUES (?1, ?2, ?3)");
  if (!stmt) return brisel::error(stmt.error());
  return stmt->bind(1, token_hash).bind(2, user_id).bind(3, iso8601(expires_at)).run();
}

// A token whose expires_at equals `now` is already refused. The check on the user sits in the same
// UPDATE, so a removed user's token is not even marked used.
Result<std::optional<std::int64_t>> use_sign_in_token(Connection& db, const std::string& token_hash,
                                                      std::chrono::system_clock::time_point now) {
  // One statement: two requests with the same token cannot both see it unused.
  auto stmt = db.prepare(
      "UPDATE sign_in_tokens SET used_at = ?2 WHERE token_hash = ?1 AND used_at IS NULL AND expires_at > ?2 "
      "AND user_id IN (SELECT id FROM users WHERE removed_at IS NULL) RETURNING user_id");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, token_hash).bind(2, iso8601(now));
  std::optional<std::int64_t> user;
  if (stmt->step()) user = stmt->integer(0);
  // Steps past the returned row to the end, so that the update completes and a late failure
  // reaches status().
  while (stmt->step()) {
  }
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return user;
}

// The expiry is fixed here at 24 * 14 = 336 hours after `now`; web_session_user only reads it, so
// use does not extend a session.
Status add_web_session(Connection& db, std::int64_t user_id, const std::string& token_hash,
                       std::chrono::system_clock::time_point now) {
  auto stmt = db.prepare("INSERT INTO web_sessions (token_hash, user_id, created_at, expires_at) VALUES (?1, ?2, ?3, ?4)");
  if (!stmt) return brisel::error(stmt.error());
  return stmt->bind(1, token_hash).bind(2, user_id).bind(3, iso8601(now)).bind(4, iso8601(now + kWebSessionLife)).run();
}

// The join checks the user at each call, so removing a user ends their sessions at once although
// the rows remain. finish() matters because a found row leaves the statement in mid-read.
Result<std::optional<std::int64_t>> web_session_user(Connection& db, const std::string& token_hash,
                                                     std::chrono::system_clock::time_point now) {
  auto stmt = db.cached(
      "SELECT w.user_id FROM web_sessions w JOIN users u ON u.id = w.user_id "
      "WHERE w.token_hash = ?1 AND w.expires_at > ?2 AND u.removed_at IS NULL");
  if (!stmt) return brisel::error(stmt.error());
  (*stmt)->bind(1, token_hash).bind(2, iso8601(now));
  std::optional<std::int64_t> user;
  if ((*stmt)->step()) user = (*stmt)->integer(0);
  if (auto st = (*stmt)->status(); !st) return brisel::error(st.error());
  (*stmt)->finish();
  return user;
}

// Succeeds also when no row has this hash, so signing out twice is no error.
Status remove_web_session(Connection& db, const std::string& token_hash) {
  auto stmt = db.prepare("DELETE FROM web_sessions WHERE token_hash = ?1");
  if (!stmt) return brisel::error(stmt.error());
  return stmt->bind(1, token_hash).run();
}

// Uses <= where the lookups use >, so a row is deleted only once no lookup would accept it. The
// two deletes are independent: if the second fails, the first is not undone here.
Status forget_expired_sign_ins(Connection& db, std::chrono::system_clock::time_point now) {
  const std::string at = iso8601(now);
  for (const char* sql : {"DELETE FROM sign_in_tokens WHERE expires_at <= ?1", "DELETE FROM web_sessions WHERE expires_at <= ?1"}) {
    auto stmt = db.prepare(sql);
    if (!stmt) return brisel::error(stmt.error());
    if (auto st = stmt->bind(1, at).run(); !st) return st;
  }
  return {};
}

}  // namespace brisel::store
