/*
 * Reads and changes the users table, where removing someone sets removed_at and leaves the row in
 * place. The public lookups skip removed rows; add_user() goes through find_any_user(), which sees
 * them too, to choose between refusing, restoring and inserting. add_user() and remove_user() each
 * do their lookups and writes in one transaction and commit as the last step, so an error on the
 * way returns before anything is committed. Refusals and database failures both come back as
 * errors with a message.
 */
#include "store/users.hpp"

#include <fmt/format.h>

#include "setup/text_rules.hpp"

namespace brisel::store {

namespace {

// user_from() reads these by position, so the order here and there must change together. A query
// that needs more columns adds them after these, as find_any_user() does with index 4.
constexpr std::string_view kUserColumns = "id, email, role, created_at";

// The statement must stand on a row, after a step() that returned true.
User user_from(const Statement& stmt) {
  return User{stmt.integer(0), stmt.text(1), stmt.text(2), stmt.text(3)};
}

// The first row of a query over kUserColumns, or nothing.
Result<std::optional<User>> first_user(Statement& stmt) {
  if (stmt.step()) return std::optional<User>(user_from(stmt));
  if (auto st = stmt.status(); !st) return brisel::error(st.error());
  return std::optional<User>();
}

// Any row with this address, removed or not: its user and whether it is removed.
struct Row {
  User user;
  bool removed = false;
};
Result<std::optional<Row>> find_any_user(Connection& db, std::string_view email) {
  auto stmt = db.prepare(fmt::format("SELECT {}, removed_at IS NOT NULL FROM users WHERE email = ?1", kUserColumns));
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, email);
  if (stmt->step()) return std::optional<Row>(Row{user_from(*stmt), stmt->integer(4) != 0});
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return std::optional<Row>();
}

// `sql` must take a single parameter, ?1. COUNT(*) without grouping yields one row even when
// nothing matches, so getting no row is treated as an error and not as zero.
Result<std::int64_t> count(Connection& db, std::string_view sql, std::int64_t parameter) {
  auto stmt = db.prepare(sql);
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, parameter);
  if (!stmt->step()) return brisel::error(stmt->status() ? "no row" : stmt->status().error());
  return stmt->integer(0);
}

Result<std::int64_t> owned_sessions(Connection& db, std::int64_t user_id) {
  return count(db, "SELECT COUNT(*) FROM sessions WHERE owner_id = ?1", user_id);
}

// Runs `sql` with the user's id as ?1 and `value` as ?2.
Status run_for_user(Connection& db, std::string_view sql, std::int64_t user_id, std::optional<std::string_view> value) {
  auto stmt = db.prepare(sql);
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, user_id);
  // Without a value, ?2 is left unbound; the DELETE statements in remove_user() use only ?1.
  if (value) stmt->bind(2, *value);
  return stmt->run();
}

Result<std::int64_t> insert(Connection& db, std::string_view email, std::string_view role, std::string_view now) {
  auto stmt = db.prepare("INSERT INTO users (email, role, created_at) VALUES (?1, ?2, ?3)");
  if (!stmt) return brisel::error(stmt.error());
  if (auto st = stmt->bind(1, email).bind(2, role).bind(3, now).run(); !st) return brisel::error(st.error());
  // The row id is kept per connection, so inserts made through other connections cannot change it.
  return db.last_insert_rowid();
}

}  // namespace

Result<std::optional<User>> find_active_user(Connection& db, std::string_view email) {
  auto stmt = db.prepare(fmt::format("SELECT {} FROM users WHERE email = ?1 AND removed_at IS NULL", kUserColumns));
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, email);
  return first_user(*stmt);
}

// A removed user's id finds nothing, so code that still holds the id learns of the removal at its
// next lookup.
Result<std::optional<User>> find_user_by_id(Connection& db, std::int64_t id) {
  auto stmt = db.prepare(fmt::format("SELECT {} FROM users WHERE id = ?1 AND removed_at IS NULL", kUserColumns));
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, id);
  return first_user(*stmt);
}

Result<std::vector<User>> list_users(Connection& db) {
  auto stmt = db.prepare(fmt::format("SELECT {} FROM users WHERE removed_at IS NULL ORDER BY email", kUserColumns));
  if (!stmt) return brisel::error(stmt.error());
  std::vector<User> users;
  while (stmt->step()) users.push_back(user_from(*stmt));
  // The loop also ends when a step fails; in that case the partial list is dropped and the error
  // returned.
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return users;
}

Result<AddOutcome> add_user(Connection& db, std::string_view typed_email, std::string_view role, std::string_view now) {
  // The address and role are checked before the transaction begins, so bad input does not take the
  // write lock.
  const std::string email = setup::trim(typed_email);
  if (!setup::is_email_address(email)) return brisel::error(fmt::format("{} is not an e-mail address", email));
  // The comparison is exact: "Admin" is refused.
  if (role != "admin" && role != "user") return brisel::error(fmt::format("{} is not a role", role));

  // Begun before the lookup, so no other writer can add the same address between the check and the
  // insert.
  auto tx = Transaction::begin(db);
  if (!tx) return brisel::error(tx.error());
  auto existing = find_any_user(db, email);
  if (!existing) return brisel::error(existing.error());
  AddOutcome outcome;
  if (*existing && !(*existing)->removed) return brisel::error(fmt::format("{} is already a user", email));
  if (*existing) {
    // The same row comes back, so that the sessions it owns and its history are theirs again.
    outcome.user = (*existing)->user;
    outcome.restored = true;
    // Only removed_at and role change. The id, the stored spelling of the address and the original
    // created_at stay, and `now` is not used on this path.
    if (auto st = run_for_user(db, "UPDATE users SET removed_at = NULL, role = ?2 WHERE id = ?1", outcome.user.id, role); !st)
      return brisel::error(st.error());
  } else {
    auto id = insert(db, email, role, now);
    if (!id) return brisel::error(id.error());
    outcome.user = User{*id, email, std::string(), std::string(now)};
  }
  // Set for both branches: a restored user still carries the old role at this point, and a new one
  // an empty role.
  outcome.user.role = std::string(role);
  auto sessions = owned_sessions(db, outcome.user.id);
  if (!sessions) return brisel::error(sessions.error());
  outcome.sessions = *sessions;
  if (auto st = tx->commit(); !st) return brisel::error(st.error());
  return outcome;
}

Result<RemoveOutcome> remove_user(Connection& db, std::string_view typed_email, std::string_view now) {
  const std::string email = setup::trim(typed_email);
  // Covers the count of administrators as well as the update. Otherwise two administrators removed
  // at the same moment could each be counted as the one who stays.
  auto tx = Transaction::begin(db);
  if (!tx) return brisel::error(tx.error());
  auto found = find_active_user(db, email);
  if (!found) return brisel::error(found.error());
  // Someone already removed ends up here too, so a second call does not overwrite the first
  // removal time.
  if (!*found) return brisel::error(fmt::format("{} is not a user", email));
  RemoveOutcome outcome{**found, 0};
  const std::int64_t id = outcome.user.id;
  if (outcome.user.role == "admin") {
    // Someone must stay who can add users and, through them, administrators.
    auto admins = count(db, "SELECT COUNT(*) FROM users WHERE role = 'admin' AND removed_at IS NULL AND id <> ?1", id);
    if (!admins) return brisel::error(admins.error());
    // With two active administrators, removing the first counts 1 other and goes ahead; removing
    // the second then counts 0 and is refused.
    if (*admins == 0) return brisel::error(fmt::format("{} is the only administrator", outcome.user.email));
  }
  if (auto st = run_for_user(db, "UPDATE users SET removed_at = ?2 WHERE id = ?1", id, now); !st)
    return brisel::error(st.error());
  // Signed out everywhere: no link, browser or passkey of theirs lets them in again.
  for (std::string_view sql : {"DELETE FROM sign_in_tokens WHERE user_id = ?1", "DELETE FROM web_sessions WHERE user_id = ?1",
                               "DELETE FROM passkeys WHERE user_id = ?1"}) {
    // A failure in any of these returns before the commit, so the user is not left marked as
    // removed but still signed in.
    if (auto st = run_for_user(db, sql, id, std::nullopt); !st) return brisel::error(st.error());
  }
  // Counts workspace sessions, which live in another table than the web_sessions just deleted and
  // still carry this owner's id.
  auto sessions = owned_sessions(db, id);
  if (!sessions) return brisel::error(sessions.error());
  outcome.sessions = *sessions;
  if (auto st = tx->commit(); !st) return brisel::error(st.error());
  return outcome;
}

}  // namespace brisel::store
