// A review change as data: the entity rows it changed (before and after) and the occurrences it added
// and removed. Changes are written through a ChangeRecorder, which applies each step at once and keeps
// what undo needs; undo applies the inverse after checking that nothing has built on the change since.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

struct EntityRow {
  std::int64_t id = 0;
  std::string entity_type;
  std::string original_text;
  std::string match_key;
  std::string pseudonym;
  bool is_deanonymized = false;
  bool is_manual = false;

  bool operator==(const EntityRow&) const = default;
};

struct OccurrenceRow {
  std::int64_t id = 0;
  std::string document_id;
  std::int64_t entity_id = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;

  bool operator==(const OccurrenceRow&) const = default;
};

// One entity row as the change found it and left it; `before` is empty for a row the change created.
struct EntityChange {
  std::optional<EntityRow> before;
  EntityRow after;
};

struct ChangeSet {
  std::vector<EntityChange> entities;
  std::vector<OccurrenceRow> added;
  std::vector<OccurrenceRow> removed;

  bool empty() const { return entities.empty() && added.empty() && removed.empty(); }
  // Appends a later change to the same rows (a propagation joining the edit it follows).
  void append(const ChangeSet& later);
};

nlohmann::json to_json(const ChangeSet& change);
Result<ChangeSet> change_from_json(const nlohmann::json& json);

// Entity rows of one session.
Result<std::optional<EntityRow>> read_entity(Connection& db, const std::string& session_id, std::int64_t id);
Result<std::optional<EntityRow>> entity_by_key(Connection& db, const std::string& session_id, const std::string& match_key);
// Rows sharing a pseudonym (merged entities), oldest first.
Result<std::vector<EntityRow>> entities_with_pseudonym(Connection& db, const std::string& session_id,
                                                       const std::string& pseudonym);
Result<std::vector<EntityRow>> session_entities(Connection& db, const std::string& session_id, bool manual_only = false);

// Applies changes inside the caller's write transaction and remembers them.
class ChangeRecorder {
 public:
  ChangeRecorder(Connection& db, std::string session_id) : db_(db), session_id_(std::move(session_id)) {}

  // Inserts a new row (its id is ignored) and gives it back with its id.
  Result<EntityRow> create_entity(EntityRow row);
  // Writes `after` over the row with its id; `before` is the row as read in this transaction.
  Status update_entity(const EntityRow& before, const EntityRow& after);
  Status add_occurrence(const std::string& document_id, std::int64_t entity_id, std::size_t start, std::size_t end);
  Status remove_occurrence(const OccurrenceRow& occurrence);

  const ChangeSet& change() const { return change_; }

 private:
  Connection& db_;
  std::string session_id_;
  ChangeSet change_;
};

// Undoes a change: its occurrences added are removed, those removed come back, its rows return to
// `before` and the rows it created go. Call inside a write transaction, after checking (history.hpp).
Status revert_change(Connection& db, const std::string& session_id, const ChangeSet& change);

}  // namespace brisel::store
