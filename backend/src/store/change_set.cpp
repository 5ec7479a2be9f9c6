/*
 * Reads and writes the entity and occurrence rows of a session and keeps a record of each write
 * that can be turned into JSON, read back and undone. A ChangeRecorder writes a row first and
 * notes it in its ChangeSet only once the write has succeeded, so the record never holds a step
 * that failed. ChangeSet::append folds successive changes into one net change, and revert_change
 * relies on that: with one entry per entity it can restore rows in list order. Nothing here opens
 * a transaction, so a failure halfway leaves the earlier writes for the caller to roll back.
 */
#include "store/change_set.hpp"

#include <algorithm>

#include "store/clock.hpp"

namespace brisel::store {

namespace {

// read_row takes these columns by position; a column added or moved here has to move there too.
constexpr const char* kEntityColumns =
    "SELECT id, entity_type, original_text, match_key, pseudonym, is_deanonymized, is_manual FROM entities";

EntityRow read_row(const Statement& row) {
  return EntityRow{row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4), row.integer(5) != 0, row.integer(6) != 0};
}

Result<std::vector<EntityRow>> read_rows(Statement& stmt) {
  std::vector<EntityRow> rows;
  while (stmt.step()) rows.push_back(read_row(stmt));
  // The loop ends the same way after the last row and after a failed step; only the status tells a
  // complete list from a cut one.
  if (auto st = stmt.status(); !st) return brisel::error(st.error());
  return rows;
}

// Takes the prepare result as it is, failed or not, so that callers bind only when it succeeded
// and leave the error to be passed on here. No row is an empty optional, not an error.
Result<std::optional<EntityRow>> read_one(Result<Statement> stmt) {
  if (!stmt) return brisel::error(stmt.error());
  auto rows = read_rows(*stmt);
  if (!rows) return brisel::error(rows.error());
  if (rows->empty()) return std::optional<EntityRow>();
  return std::optional<EntityRow>(std::move(rows->front()));
}

// Rows are stored as arrays without field names, so the order is the format: entity_from reads the
// same seven positions, and changing the order would misread steps already stored.
nlohmann::json entity_json(const EntityRow& row) {
  return {row.id, row.entity_type, row.original_text, row.match_key, row.pseudonym, row.is_deanonymized, row.is_manual};
}

EntityRow entity_from(const nlohmann::json& j) {
  return EntityRow{j.at(0).get<std::int64_t>(), j.at(1).get<std::string>(), j.at(2).get<std::string>(), j.at(3).get<std::string>(),
                   j.at(4).get<std::string>(), j.at(5).get<bool>(), j.at(6).get<bool>()};
}

nlohmann::json occurrence_json(const OccurrenceRow& row) {
  return {row.id, row.document_id, row.entity_id, row.start, row.end};
}

OccurrenceRow occurrence_from(const nlohmann::json& j) {
  return OccurrenceRow{j.at(0).get<std::int64_t>(), j.at(1).get<std::string>(), j.at(2).get<std::int64_t>(),
                       j.at(3).get<std::int64_t>(), j.at(4).get<std::int64_t>()};
}

Status write_entity(Connection& db, const EntityRow& row) {
  auto stmt = db.cached(
      "UPDATE entities SET entity_type = ?2, original_text = ?3, match_key = ?4, pseudonym = ?5, is_deanonymized = ?6,"
      " is_manual = ?7 WHERE id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  return (*stmt)->bind(1, row.id).bind(2, row.entity_type).bind(3, row.original_text).bind(4, row.match_key)
      .bind(5, row.pseudonym).bind(6, row.is_deanonymized).bind(7, row.is_manual).run();
}

// With keep_id the row returns under its old id, which undo needs because other recorded changes
// name occurrences by id. Otherwise a NULL id lets SQLite assign one, which add_occurrence reads
// back.
Status insert_occurrence(Connection& db, const OccurrenceRow& row, bool keep_id) {
  auto stmt = db.cached(
      "INSERT INTO occurrences (id, document_id, entity_id, start_byte, end_byte) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!stmt) return brisel::error(stmt.error());
  if (keep_id) {
    (*stmt)->bind(1, row.id);
  } else {
    (*stmt)->bind_null(1);
  }
  return (*stmt)->bind(2, row.document_id).bind(3, row.entity_id).bind(4, row.start).bind(5, row.end).run();
}

Status delete_occurrence(Connection& db, std::int64_t id) {
  auto stmt = db.cached("DELETE FROM occurrences WHERE id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  return (*stmt)->bind(1, id).run();
}

}  // namespace

// Keeps the net effect of both changes. An entity changed from A to B and then from B to C ends as
// one entry from A to C; one created earlier keeps its empty `before`, so undo still deletes it. A
// row changed and changed back stays listed, with `before` equal to `after`.
void ChangeSet::append(const ChangeSet& later) {
  for (const auto& change : later.entities) {
    auto same = std::find_if(entities.begin(), entities.end(), [&](const EntityChange& c) { return c.after.id == change.after.id; });
    if (same == entities.end()) {
      entities.push_back(change);
    } else {
      same->after = change.after;
    }
  }
  for (const auto& occurrence : later.removed) {
    // Compares all fields, not only the id. An occurrence that this change added and the later one
    // removed cancels out: it did not exist before, so undo must not bring it back.
    auto mine = std::find(added.begin(), added.end(), occurrence);
    if (mine != added.end()) {
      added.erase(mine);
    } else {
      removed.push_back(occurrence);
    }
  }
  // Comes after the removals, so that those are matched against the earlier additions only.
  added.insert(added.end(), later.added.begin(), later.added.end());
}

nlohmann::json to_json(const ChangeSet& change) {
  nlohmann::json entities = nlohmann::json::array();
  // Each entry is a pair, before and after; null in the first place marks a row the change
  // created.
  for (const auto& c : change.entities)
    entities.push_back({c.before ? entity_json(*c.before) : nlohmann::json(nullptr), entity_json(c.after)});
  nlohmann::json added = nlohmann::json::array();
  for (const auto& o : change.added) added.push_back(occurrence_json(o));
  nlohmann::json removed = nlohmann::json::array();
  for (const auto& o : change.removed) removed.push_back(occurrence_json(o));
  return {{"entities", entities}, {"added", added}, {"removed", removed}};
}

// at() and get() throw on a missing key, a short array or a wrong type; all of these end as an
// error result, and no half-read change gets out.
Result<ChangeSet> change_from_json(const nlohmann::json& json) {
  try {
    ChangeSet change;
    for (const auto& c : json.at("entities"))
      change.entities.push_back(EntityChange{c.at(0).is_null() ? std::nullopt : std::optional(entity_from(c.at(0))), entity_from(c.at(1))});
    for (const auto& o : json.at("added")) change.added.push_back(occurrence_from(o));
    for (const auto& o : json.at("removed")) change.removed.push_back(occurrence_from(o));
    return change;
  } catch (const nlohmann::json::exception& e) {
    return brisel::error(std::string("a history step cannot be read: ") + e.what());
  }
}

Result<std::optional<EntityRow>> read_entity(Connection& db, const std::string& session_id, std::int64_t id) {
  auto stmt = db.prepare(std::string(kEntityColumns) + " WHERE session_id = ?1 AND id = ?2");
  if (stmt) stmt->bind(1, session_id).bind(2, id);
  return read_one(std::move(stmt));
}

Result<std::optional<EntityRow>> entity_by_key(Connection& db, const std::string& session_id, const std::string& match_key) {
  auto stmt = db.prepare(std::string(kEntityColumns) + " WHERE session_id = ?1 AND match_key = ?2");
  if (stmt) stmt->bind(1, session_id).bind(2, match_key);
  return read_one(std::move(stmt));
}

Result<std::vector<EntityRow>> entities_with_pseudonym(Connection& db, const std::string& session_id, const std::string& pseudonym) {
  auto stmt = db.prepare(std::string(kEntityColumns) + " WHERE session_id = ?1 AND pseudonym = ?2 ORDER BY id");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, session_id).bind(2, pseudonym);
  return read_rows(*stmt);
}

Result<std::vector<EntityRow>> session_entities(Connection& db, const std::string& session_id, bool manual_only) {
  // With manual_only false, ?2 is 0 and the first condition lets all rows of the session through.
  auto stmt = db.prepare(std::string(kEntityColumns) + " WHERE session_id = ?1 AND (?2 = 0 OR is_manual = 1) ORDER BY id");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, session_id).bind(2, manual_only);
  return read_rows(*stmt);
}

Result<EntityRow> ChangeRecorder::create_entity(EntityRow row) {
  auto stmt = db_.prepare(
      "INSERT INTO entities (session_id, entity_type, original_text, match_key, pseudonym, is_deanonymized, is_manual, created_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!stmt) return brisel::error(stmt.error());
  if (auto st = stmt->bind(1, session_id_).bind(2, row.entity_type).bind(3, row.original_text).bind(4, row.match_key)
                    .bind(5, row.pseudonym).bind(6, row.is_deanonymized).bind(7, row.is_manual).bind(8, now_iso8601()).run();
      !st)
    return brisel::error(st.error());
  // Has to be read before anything else is inserted on this connection, or it would be the id of
  // that other row.
  row.id = db_.last_insert_rowid();
  change_.entities.push_back(EntityChange{std::nullopt, row});
  return row;
}

Status ChangeRecorder::update_entity(const EntityRow& before, const EntityRow& after) {
  // An update that changes nothing is neither written nor recorded, so it cannot make an empty
  // change look like a step.
  if (before == after) return {};
  if (auto st = write_entity(db_, after); !st) return st;
  // Goes through append rather than push_back: two entries for one row, A to B and B to C, would
  // be undone in list order and leave the row at B.
  change_.append(ChangeSet{{EntityChange{before, after}}, {}, {}});
  return {};
}

Status ChangeRecorder::add_occurrence(const std::string& document_id, std::int64_t entity_id, std::size_t start, std::size_t end) {
  OccurrenceRow row{0, document_id, entity_id, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)};
  if (auto st = insert_occurrence(db_, row, false); !st) return st;
  row.id = db_.last_insert_rowid();
  change_.added.push_back(std::move(row));
  return {};
}

// Pass the row exactly as stored: undo inserts these values again, and append finds an earlier
// addition only if they are all equal.
Status ChangeRecorder::remove_occurrence(const OccurrenceRow& occurrence) {
  if (auto st = delete_occurrence(db_, occurrence.id); !st) return st;
  change_.append(ChangeSet{{}, {}, {occurrence}});
  return {};
}

Status revert_change(Connection& db, const std::string& session_id, const ChangeSet& change) {
  // Additions go first, because SQLite can give a new row the id of a deleted one, and putting the
  // removed row back under that id would then collide. Occurrences are also handled before
  // entities, so that a created entity is deleted only after the occurrences added for it.
  for (const auto& o : change.added)
    if (auto st = delete_occurrence(db, o.id); !st) return st;
  for (const auto& o : change.removed)
    if (auto st = insert_occurrence(db, o, true); !st) return st;
  auto drop = db.prepare("DELETE FROM entities WHERE session_id = ?1 AND id = ?2");
  if (!drop) return brisel::error(drop.error());
  for (const auto& c : change.entities) {
    if (c.before) {
      if (auto st = write_entity(db, *c.before); !st) return st;
    } else if (auto st = drop->reset().bind(1, session_id).bind(2, c.after.id).run(); !st) {
      return st;
    }
  }
  return {};
}

}  // namespace brisel::store
