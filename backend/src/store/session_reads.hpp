// Reads that span a whole session (search, text tools, report archive): its entities and the texts
// of its processed documents, taken from one snapshot of the database.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/result.hpp"
#include "store/documents.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// A read transaction: everything read while it lives belongs to one state of the database.
class ReadSnapshot {
 public:
  static Result<ReadSnapshot> begin(Connection& db);
  ReadSnapshot(ReadSnapshot&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ~ReadSnapshot();

 private:
  explicit ReadSnapshot(Connection& db) : db_(&db) {}
  Connection* db_;
};

// Every entity of the session, oldest first.
Result<std::vector<EntityRecord>> session_entity_records(Connection& db, const std::string& session_id);

std::unordered_map<std::int64_t, EntityRecord> entities_by_id(const std::vector<EntityRecord>& entities);

// The session's documents in upload order with their texts (the Markdown is empty until processed).
Result<std::vector<DocumentText>> session_document_texts(Connection& db, const std::string& session_id);

}  // namespace brisel::store
