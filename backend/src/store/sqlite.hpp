// A thin layer over SQLite: connections, prepared statements with bound parameters (nothing a client
// sends is ever spliced into SQL), and transactions that roll back unless committed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>

#include "shell/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace brisel::store {

class Statement;

class Connection {
 public:
  // Opens (creating) the database with WAL, a busy timeout and foreign keys on.
  static Result<Connection> open(const std::filesystem::path& path);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs SQL without parameters (schema, pragmas).
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // A statement prepared once for this connection's life, reset and ready for new parameters; for
  // statements run many times (one per finding of a document). Valid until the next call with the
  // same SQL.
  Result<Statement*> cached(const std::string& sql);
  // Before the connection goes back to the pool: every cached statement reset (a statement left on a
  // row keeps a read snapshot open, and a later write on a stale snapshot fails at once with "database
  // is locked") and any transaction left open rolled back.
  void settle();
  std::int64_t last_insert_rowid() const;
  int changes() const;
  std::string last_error() const;
  sqlite3* handle() { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind_blob(int index, std::string_view bytes);
  Statement& bind_null(int index);
  Statement& bind_optional(int index, const std::optional<std::string>& text);

  // True while a row is available; a failure is kept and reported by done()/status().
  bool step();
  // Makes the statement ready to run again with new parameters.
  Statement& reset();
  // Ends the statement's run (and the read it holds) without dropping its parameters.
  void finish();
  // Runs a statement that returns no rows.
  Status run();
  Status status() const;

  std::int64_t integer(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::string_view blob(int column) const;
  bool is_null(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int last_ = 0;
  std::string failure_;
};

// BEGIN IMMEDIATE (one writer at a time); rolls back on destruction unless commit() succeeded.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection);
  Transaction(Transaction&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }
  Transaction(const Transaction&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
};

}  // namespace brisel::store
