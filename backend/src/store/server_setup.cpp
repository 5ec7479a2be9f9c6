/*
 * Stores the outcome of the first-run setup and reads back what signing in needs. save_setup
 * checks is_configured and then, in the same transaction, writes the settings row, the
 * administrator, the ownership of existing sessions and the first sign-in token.
 * read_sign_in_settings later takes the public address and the mail server from that single row,
 * whose id the schema fixes at 1.
 */
#include "store/server_setup.hpp"

#include <string_view>
#include <variant>

#include "store/clock.hpp"
#include "store/sign_in.hpp"

namespace brisel::store {

namespace {

Status insert_settings(Connection& db, const setup::Completion& completion, const std::string& now) {
  // The id is the literal 1, so parameter ?n fills column n + 1 of the list: ?1 is frontend_url. A
  // second insert fails on the primary key.
  auto stmt = db.prepare(
      "INSERT INTO server_settings (id, frontend_url, tls_mode, cert_path, key_path, smtp_host, smtp_port, smtp_user,"
      " smtp_password, smtp_sender, smtp_starttls, backup_kind, backup_bucket, backup_endpoint, backup_region,"
      " backup_access_key_id, backup_secret_access_key, backup_path, configured_at)"
      " VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
  if (!stmt) return brisel::error(stmt.error());
  const auto& tls = completion.tls;
  const auto& smtp = completion.smtp;
  const bool files = tls.mode == setup::TlsMode::Files;
  stmt->bind(1, completion.address.origin()).bind(2, setup::tls_mode_name(tls.mode));
  // Certificate paths are kept for TlsMode::Files alone; the other modes store NULL.
  if (files) {
    stmt->bind(3, tls.cert_path).bind(4, tls.key_path);
  } else {
    stmt->bind_null(3).bind_null(4);
  }
  stmt->bind(5, smtp.host).bind(6, static_cast<std::int64_t>(smtp.port)).bind(7, smtp.user).bind(8, smtp.password);
  stmt->bind(9, smtp.sender).bind(10, smtp.starttls);
  // With NULL bound first, each backup branch sets just its own parameters: a folder leaves 12 to
  // 16 NULL, and without a backup backup_kind is NULL too, which its CHECK accepts.
  for (int column = 11; column <= 17; ++column) stmt->bind_null(column);
  if (completion.backup) {
    if (const auto* folder = std::get_if<setup::FolderSettings>(&*completion.backup)) {
      stmt->bind(11, std::string_view("file")).bind(17, folder->directory);
    } else {
      // Whatever is not a folder is taken for a bucket; std::get throws if the variant holds
      // anything else.
      const auto& bucket = std::get<setup::BucketSettings>(*completion.backup);
      stmt->bind(11, std::string_view("s3")).bind(12, bucket.bucket).bind(13, bucket.endpoint).bind(14, bucket.region);
      // backup_path holds the bucket's path here but the directory for a folder, so its meaning
      // depends on backup_kind.
      stmt->bind(15, bucket.access_key_id).bind(16, bucket.secret_access_key).bind(17, bucket.path);
    }
  }
  stmt->bind(18, now);
  return stmt->run();
}

Result<std::int64_t> insert_admin(Connection& db, const std::string& email, const std::string& now) {
  auto stmt = db.prepare("INSERT INTO users (email, role, created_at) VALUES (?1, 'admin', ?2)");
  if (!stmt) return brisel::error(stmt.error());
  if (auto st = stmt->bind(1, email).bind(2, now).run(); !st) return brisel::error(st.error());
  // Must be read before the connection inserts another row, which would replace the value.
  return db.last_insert_rowid();
}

}  // namespace

Result<bool> is_configured(Connection& db) {
  auto stmt = db.prepare("SELECT COUNT(*) FROM server_settings");
  if (!stmt) return brisel::error(stmt.error());
  // COUNT(*) gives a row even for an empty table, so a missing row is an error and not an
  // unconfigured server.
  if (!stmt->step()) return brisel::error(stmt->status() ? "no row" : stmt->status().error());
  return stmt->integer(0) > 0;
}

Result<std::optional<SignInSettings>> read_sign_in_settings(Connection& db) {
  auto stmt = db.prepare(
      "SELECT frontend_url, smtp_host, smtp_port, smtp_user, smtp_password, smtp_sender, smtp_starttls "
      "FROM server_settings WHERE id = 1");
  if (!stmt) return brisel::error(stmt.error());
  if (!stmt->step()) {
    // A failed read also ends without a row; checking the status first keeps it from passing for a
    // server not yet set up.
    if (auto st = stmt->status(); !st) return brisel::error(st.error());
    return std::optional<SignInSettings>();
  }
  // Stored as setup wrote it: "scheme://host".
  const std::string origin = stmt->text(0);
  const auto separator = origin.find("://");
  if (separator == std::string::npos) return brisel::error("the stored public address is not valid: " + origin);
  // The 3 is the length of "://"; all that follows it, a port included, goes into the second
  // field.
  SignInSettings settings{{origin.substr(0, separator), origin.substr(separator + 3)}, {}};
  settings.smtp.host = stmt->text(1);
  settings.smtp.port = static_cast<unsigned>(stmt->integer(2));
  settings.smtp.user = stmt->text(3);
  settings.smtp.password = stmt->text(4);
  settings.smtp.sender = stmt->text(5);
  settings.smtp.starttls = stmt->integer(6) != 0;
  return std::optional<SignInSettings>(std::move(settings));
}

Result<bool> save_setup(Connection& db, const setup::Completion& completion, const std::string& token_hash,
                        std::chrono::system_clock::time_point now) {
  auto tx = Transaction::begin(db);
  if (!tx) return brisel::error(tx.error());
  auto configured = is_configured(db);
  if (!configured) return brisel::error(configured.error());
  if (*configured) return false;

  const std::string created_at = iso8601(now);
  if (auto st = insert_settings(db, completion, created_at); !st) return brisel::error(st.error());
  // Has to precede the next two writes, which both need the new id; the token's user_id is a
  // foreign key to this row.
  auto admin = insert_admin(db, completion.admin_email, created_at);
  if (!admin) return brisel::error(admin.error());
  // The sessions made on this machine before setup are the administrator's from now on.
  auto adopt = db.prepare("UPDATE sessions SET owner_id = ?1 WHERE owner_id IS NULL");
  if (!adopt) return brisel::error(adopt.error());
  if (auto st = adopt->bind(1, *admin).run(); !st) return brisel::error(st.error());
  if (auto st = add_sign_in_token(db, *admin, token_hash, now + kSignInTokenLife); !st) return brisel::error(st.error());
  // Nothing above counts until this commit, so an error on the way does not leave a server half
  // set up.
  if (auto st = tx->commit(); !st) return brisel::error(st.error());
  return true;
}

}  // namespace brisel::store
