/*
 * Wraps SQLite handles in owning types. A Connection prepares statements or keeps them in its
 * cache; a Statement is bound, stepped, read and then asked for its status, because step() gives
 * false both at the end and on failure. A Transaction holds the address of its Connection, which
 * must stay in place and alive until the transaction ends. A connection that is to be used again
 * goes through settle(), which closes whatever reads or transaction were left open.
 */
#include "store/sqlite.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

namespace brisel::store {

namespace {
constexpr int kBusyTimeoutMs = 10000;
}

Result<Connection> Connection::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so only one thread may use it at a
  // time.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite may hand out a handle even when opening fails. The message belongs to that handle, so
    // it is copied before the close.
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return brisel::error(fmt::format("cannot open database {}: {}", path.string(), text));
  }
  Connection connection(db);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  // WAL: readers never wait for the writer. synchronous=FULL: a committed change survives a power cut,
  // not only a crash of this process.
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON",
                             "PRAGMA secure_delete=ON", "PRAGMA trusted_schema=OFF"}) {
    if (auto st = connection.exec(pragma); !st) return brisel::error(fmt::format("cannot set up database {}: {}", path.string(), st.error()));
  }
  return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) { other.db_ = nullptr; }
// The cached statements of the old handle are finalized before it is closed; the self-check keeps
// an assignment to itself from closing the handle it should keep.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    cache_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    other.db_ = nullptr;
  }
  return *this;
}
Connection::~Connection() {
  cache_.clear();  // statements are finalized before the connection closes
  if (db_) sqlite3_close_v2(db_);
}

// The cache owns the statement, and the unique_ptr keeps its address steady when the map grows.
// The key is the exact SQL text, so two loops using the same text would share one cursor.
Result<Statement*> Connection::cached(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    auto stmt = prepare(sql);
    if (!stmt) return brisel::error(stmt.error());
    it = cache_.emplace(sql, std::make_unique<Statement>(std::move(*stmt))).first;
  }
  it->second->reset();
  return it->second.get();
}

Status Connection::exec(std::string_view sql) {
  char* message = nullptr;
  // sqlite3_exec needs a terminated string, which a string_view does not promise.
  std::string copy(sql);
  if (sqlite3_exec(db_, copy.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return brisel::error(text);
  }
  return {};
}

// Compiles only the first statement of the text; use exec for several.
Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    return brisel::error(fmt::format("cannot prepare statement: {}", sqlite3_errmsg(db_)));
  return Statement(db_, stmt);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
// Read it right after the statement in question: it covers the last completed INSERT, UPDATE or
// DELETE and leaves out cascaded rows.
int Connection::changes() const { return sqlite3_changes(db_); }
std::string Connection::last_error() const { return sqlite3_errmsg(db_); }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), last_(other.last_), failure_(std::move(other.failure_)) {
  other.stmt_ = nullptr;
}
Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// SQLITE_TRANSIENT makes SQLite copy the text, so a temporary may be passed. A statement that has
// been stepped must be reset before it is bound again.
Statement& Statement::bind(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Statement& Statement::bind_blob(int index, std::string_view bytes) {
  sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}
Statement& Statement::bind_optional(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

// Unlike reset(), keeps the bindings and the recorded failure, so status() still answers
// afterwards. Views from blob() end here.
void Statement::finish() {
  sqlite3_reset(stmt_);
  last_ = 0;
}

// Reads end first, then the rollback runs if autocommit is off, which is how SQLite shows an open
// transaction.
void Connection::settle() {
  for (auto& [sql, stmt] : cache_) stmt->finish();
  if (db_ && !sqlite3_get_autocommit(db_)) (void)exec("ROLLBACK");
}

Statement& Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  failure_.clear();
  last_ = 0;
  return *this;
}

// Keeps the first failure until reset(), so later steps cannot replace the original message.
bool Statement::step() {
  last_ = sqlite3_step(stmt_);
  if (last_ == SQLITE_ROW) return true;
  if (last_ != SQLITE_DONE && failure_.empty()) failure_ = sqlite3_errmsg(db_);
  return false;
}

Status Statement::run() {
  while (step()) {
  }
  return status();
}

Status Statement::status() const {
  if (!failure_.empty()) return brisel::error(failure_);
  return {};
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
// The text is fetched before its length because the fetch may convert the value and change the
// byte count. NULL reads as an empty string; optional_text tells the two apart.
std::string Statement::text(int column) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}
std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}
// Points into SQLite's memory: valid only until the next step, reset or conversion of this column.
// NULL and a zero-length blob both give an empty view.
std::string_view Statement::blob(int column) const {
  auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string_view();
}
bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// Takes the write lock at the start, so waiting for another writer happens here and not halfway
// through. SQLite refuses a BEGIN inside a transaction, so these do not nest.
Result<Transaction> Transaction::begin(Connection& connection) {
  if (auto st = connection.exec("BEGIN IMMEDIATE"); !st) return brisel::error(st.error());
  return Transaction(connection);
}

Status Transaction::commit() {
  if (!connection_) return brisel::error("transaction already ended");
  auto st = connection_->exec("COMMIT");
  // Cleared only on success: after a failed COMMIT the destructor still rolls back.
  if (st) connection_ = nullptr;
  return st;
}

Transaction::~Transaction() {
  if (connection_) (void)connection_->exec("ROLLBACK");
}

}  // namespace brisel::store
