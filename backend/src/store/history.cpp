/*
 * Keeps the undo history of a session: steps are stored as JSON, extended by follow-up changes,
 * shifted when text moves, and finally taken back. undo_last_step picks the latest step of a
 * document that changed something, reduces it to documents that still exist, lets UndoCheck
 * compare it with the present rows, and only then reverts it and deletes it. The saved ids and
 * offsets must keep matching the occurrences table, which is why move_step_offsets exists. Row ids
 * give the order of steps, so the highest id is the latest.
 */
#include "store/history.hpp"

#include <algorithm>
#include <set>

#include "store/clock.hpp"
#include "store/session_texts.hpp"

namespace brisel::store {

namespace {

// One history row in memory. The subjects are the entities the edit was about and the change is
// what it did to rows; both live in the undo column. No document id means an edit from the
// dictionary.
struct Step {
  std::int64_t id = 0;
  std::optional<std::string> document_id;
  std::string action;
  std::vector<std::int64_t> subjects;
  ChangeSet change;
};

// Reads columns by position, so a query that feeds it must select id, document_id, action and undo
// in that order.
Result<Step> read_step(const Statement& row) {
  auto json = nlohmann::json::parse(row.text(3), nullptr, false);
  // The object test must come before value(), which throws on JSON of another kind.
  if (json.is_discarded() || !json.is_object()) return brisel::error("a history step is not valid JSON");
  auto change = change_from_json(json.value("change", nlohmann::json::object()));
  if (!change) return brisel::error(change.error());
  Step step{row.integer(0), row.optional_text(1), row.text(2), {}, std::move(*change)};
  for (const auto& subject : json.value("subjects", nlohmann::json::array()))
    if (subject.is_number_integer()) step.subjects.push_back(subject.get<std::int64_t>());
  return step;
}

// The counterpart of read_step: the two key names must stay the same in both, or stored steps lose
// their content on reading.
std::string step_json(const std::vector<std::int64_t>& subjects, const ChangeSet& change) {
  return nlohmann::json{{"subjects", subjects}, {"change", to_json(change)}}.dump();
}

// An entity counts as touched when its row changed or when one of its occurrences was added or
// removed.
bool touches(const ChangeSet& change, std::int64_t entity_id) {
  auto of_entity = [&](const OccurrenceRow& o) { return o.entity_id == entity_id; };
  return std::any_of(change.entities.begin(), change.entities.end(), [&](const EntityChange& c) { return c.after.id == entity_id; }) ||
         std::any_of(change.added.begin(), change.added.end(), of_entity) ||
         std::any_of(change.removed.begin(), change.removed.end(), of_entity);
}

// The document of the latest step after `step_id` that changed this entity (none for the dictionary).
Result<std::optional<std::string>> later_step_document(Connection& db, const std::string& session_id, std::int64_t step_id,
                                                       std::int64_t entity_id) {
  // Newest first and strictly after the given step, so the first match is the latest change to the
  // entity.
  auto stmt = db.prepare("SELECT id, document_id, action, undo FROM history WHERE session_id = ?1 AND id > ?2 ORDER BY id DESC");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, session_id).bind(2, step_id);
  while (stmt->step()) {
    auto later = read_step(*stmt);
    // A later step that cannot be read is passed over rather than reported, since the answer only
    // helps to name a document in a refusal. An empty result can mean a dictionary edit or no
    // matching step at all.
    if (later && touches(later->change, entity_id)) return later->document_id;
  }
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return std::optional<std::string>();
}

Result<std::optional<Step>> last_step_of(Connection& db, const std::string& document_id) {
  auto stmt = db.prepare("SELECT id, document_id, action, undo FROM history WHERE document_id = ?1 ORDER BY id DESC LIMIT 1");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, document_id);
  if (!stmt->step()) {
    if (auto st = stmt->status(); !st) return brisel::error(st.error());
    return std::optional<Step>();
  }
  auto step = read_step(*stmt);
  if (!step) return brisel::error(step.error());
  return std::optional<Step>(std::move(*step));
}

Status delete_step(Connection& db, std::int64_t id) {
  auto stmt = db.prepare("DELETE FROM history WHERE id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  return stmt->bind(1, id).run();
}

Result<std::optional<OccurrenceRow>> occurrence_by_id(Connection& db, std::int64_t id) {
  auto stmt = db.cached("SELECT document_id, entity_id, start_byte, end_byte FROM occurrences WHERE id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  (*stmt)->bind(1, id);
  std::optional<OccurrenceRow> row;
  // The id is not selected but copied from the argument, so that the row can be compared whole
  // with a saved one.
  if ((*stmt)->step()) row = OccurrenceRow{id, (*stmt)->text(0), (*stmt)->integer(1), (*stmt)->integer(2), (*stmt)->integer(3)};
  if (auto st = (*stmt)->status(); !st) return brisel::error(st.error());
  (*stmt)->finish();
  return row;
}

Result<bool> document_exists(Connection& db, const std::string& id) {
  auto stmt = db.cached("SELECT 1 FROM documents WHERE id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  bool found = (*stmt)->bind(1, id).step();
  if (auto st = (*stmt)->status(); !st) return brisel::error(st.error());
  (*stmt)->finish();
  return found;
}

// The step without the occurrences of documents deleted since: those went with their document.
Result<ChangeSet> live_part(Connection& db, const ChangeSet& change) {
  // Entity rows belong to the session and are kept as they are; only occurrences are filtered. If
  // a step added marks in documents A and B and B was deleted, the undo covers the entity rows and
  // the marks in A.
  ChangeSet live{change.entities, {}, {}};
  for (const auto* list : {&change.added, &change.removed}) {
    for (const auto& o : *list) {
      auto exists = document_exists(db, o.document_id);
      if (!exists) return brisel::error(exists.error());
      // The address of the list being walked tells which of the two result lists receives the
      // occurrence.
      if (*exists) (list == &change.added ? live.added : live.removed).push_back(o);
    }
  }
  return live;
}

// Why undoing the step now would undo a later change halfway, if it would.
class UndoCheck {
 public:
  UndoCheck(Connection& db, const std::string& session_id, const Step& step, const ChangeSet& live)
      : db_(db), session_id_(session_id), step_(step), live_(live) {}

  Result<std::optional<Refusal>> run() {
    // The checks run in this order and the first error or refusal ends the run, so a refusal
    // reports one cause even when several apply.
    for (auto check : {&UndoCheck::rows_unchanged, &UndoCheck::occurrences_unchanged, &UndoCheck::created_rows_unused,
                       &UndoCheck::removed_occurrences_fit, &UndoCheck::pseudonyms_free, &UndoCheck::pseudonyms_not_plain}) {
      auto refusal = (this->*check)();
      if (!refusal || *refusal) return refusal;
    }
    return std::optional<Refusal>();
  }

 private:
  using Found = Result<std::optional<Refusal>>;

  // Builds the refusal for a later change, naming the document of the latest step that touched the
  // entity, if one is found.
  Found built_on(std::int64_t entity_id, const std::string& pseudonym) {
    auto document = later_step_document(db_, session_id_, step_.id, entity_id);
    if (!document) return brisel::error(document.error());
    return std::optional<Refusal>(undo_drift(pseudonym, *document));
  }

  // An empty string stands for a row that is gone. This works as a marker because edits refuse
  // empty pseudonyms and allocated ones end in a number.
  Result<std::string> pseudonym_of(std::int64_t entity_id) {
    auto row = read_entity(db_, session_id_, entity_id);
    if (!row) return brisel::error(row.error());
    return *row ? (*row)->pseudonym : std::string();
  }

  // Every row the step changed is still as the step left it.
  Found rows_unchanged() {
    for (const auto& c : live_.entities) {
      auto current = read_entity(db_, session_id_, c.after.id);
      if (!current) return brisel::error(current.error());
      // The whole row is compared. If the step renamed "P_1" to "P_5" and a later edit made it
      // "P_9", undoing would overwrite that later edit, so it is refused with "P_9" as the name. A
      // deleted row is reported under the name the step gave it.
      if (!*current || **current != c.after) return built_on(c.after.id, *current ? (*current)->pseudonym : c.after.pseudonym);
    }
    return std::optional<Refusal>();
  }

  // Every occurrence the step added is still there as it was.
  Found occurrences_unchanged() {
    for (const auto& o : live_.added) {
      auto current = occurrence_by_id(db_, o.id);
      if (!current) return brisel::error(current.error());
      // Entity and range count as well as the id. Text inserted ahead of a mark shifts its stored
      // range, so this would refuse every such undo if move_step_offsets had not shifted the saved
      // range too.
      if (!*current || **current != o) {
        auto pseudonym = pseudonym_of(o.entity_id);
        if (!pseudonym) return brisel::error(pseudonym.error());
        return built_on(o.entity_id, *pseudonym);
      }
    }
    return std::optional<Refusal>();
  }

  // A row the step created has no occurrences but the step's own (a later upload or propagation
  // elsewhere would lose its marks with it).
  Found created_rows_unused() {
    // Marks the step added go away with the undo, so they do not count as use by others.
    std::set<std::int64_t> own;
    for (const auto& o : live_.added) own.insert(o.id);
    auto stmt = db_.prepare("SELECT id, document_id FROM occurrences WHERE entity_id = ?1");
    if (!stmt) return brisel::error(stmt.error());
    for (const auto& c : live_.entities) {
      // A missing "before" means that the step created the row; rows that existed earlier stay
      // after an undo and need no test.
      if (c.before) continue;
      stmt->reset().bind(1, c.after.id);
      while (stmt->step()) {
        if (own.count(stmt->integer(0))) continue;
        std::string document = stmt->text(1);
        stmt->finish();
        return std::optional<Refusal>(undo_drift(c.after.pseudonym, document));
      }
      if (auto st = stmt->status(); !st) return brisel::error(st.error());
    }
    return std::optional<Refusal>();
  }

  // Occurrences the step removed can come back: their place is free (the step's own additions
  // aside) and their entity is there.
  Found removed_occurrences_fit() {
    std::set<std::int64_t> own;
    for (const auto& o : live_.added) own.insert(o.id);
    // Ranges are half open, so touching is allowed. For a removed mark 10 to 20, one at 20 to 25
    // leaves the place free, while 15 to 25 overlaps it. The last condition finds a row that now
    // uses the removed mark's id, in whatever document it stands.
    auto stmt = db_.prepare(
        "SELECT id FROM occurrences WHERE (document_id = ?1 AND start_byte < ?3 AND end_byte > ?2) OR id = ?4");
    if (!stmt) return brisel::error(stmt.error());
    for (const auto& o : live_.removed) {
      auto pseudonym = pseudonym_of(o.entity_id);
      if (!pseudonym) return brisel::error(pseudonym.error());
      if (pseudonym->empty()) return std::optional<Refusal>(undo_drift("", o.document_id));  // its entity is gone
      stmt->reset().bind(1, o.document_id).bind(2, o.start).bind(3, o.end).bind(4, o.id);
      while (stmt->step()) {
        // The step's own marks may overlap the place, as when an edit replaced a short mark with a
        // longer one; they are taken out by the same undo.
        if (own.count(stmt->integer(0))) continue;
        stmt->finish();
        return built_on(o.entity_id, *pseudonym);
      }
      if (auto st = stmt->status(); !st) return brisel::error(st.error());
    }
    return std::optional<Refusal>();
  }

  // The rows this step changed. pseudonyms_free lets them share a name, since they go back
  // together.
  std::set<std::int64_t> step_rows() const {
    std::set<std::int64_t> ids;
    for (const auto& c : live_.entities) ids.insert(c.after.id);
    return ids;
  }

  // A pseudonym given back is not meanwhile another entity's (that would merge them unasked).
  Found pseudonyms_free() {
    const auto mine = step_rows();
    for (const auto& c : live_.entities) {
      // Created rows have no former name, and an unchanged name is not given back, so neither can
      // collide.
      if (!c.before || c.before->pseudonym == c.after.pseudonym) continue;
      auto holders = entities_with_pseudonym(db_, session_id_, c.before->pseudonym);
      if (!holders) return brisel::error(holders.error());
      // Say the step renamed "P_1" to "P_5" and another entity was then named "P_1": that holder
      // is outside the step, so the undo is refused. Two rows of the step that both return to
      // "P_1" pass, because they shared it before.
      for (const auto& holder : *holders)
        if (!mine.count(holder.id)) return built_on(holder.id, c.before->pseudonym);
    }
    return std::optional<Refusal>();
  }

  // A pseudonym shown again does not stand as plain text in a document uploaded since.
  Found pseudonyms_not_plain() {
    std::vector<DriftOffender> offenders;
    std::set<std::string> seen;
    for (const auto& c : live_.entities) {
      // A row that was already revealed before the step showed its original text, so the undo
      // brings no pseudonym back into view.
      if (!c.before || c.before->is_deanonymized) continue;
      // Two ways lead back to a visible pseudonym: the step had revealed the row, or it had given
      // it another name.
      bool shown_again = c.after.is_deanonymized || c.after.pseudonym != c.before->pseudonym;
      // Merged rows share a former name. Remembering it means that three rows with "P_1" cost one
      // search of the texts and do not list the same places three times.
      if (!shown_again || !seen.insert(c.before->pseudonym).second) continue;
      auto found = plain_text_occurrences(db_, session_id_, c.before->pseudonym);
      if (!found) return brisel::error(found.error());
      // Collected over the names instead of stopping at the first, so the refusal lists the places
      // for all of them.
      offenders.insert(offenders.end(), found->begin(), found->end());
    }
    if (offenders.empty()) return std::optional<Refusal>();
    return std::optional<Refusal>(regeneration_drift(offenders));
  }

  Connection& db_;
  const std::string& session_id_;
  const Step& step_;
  const ChangeSet& live_;
};

}  // namespace

// Runs in the caller's transaction. An empty change with a document is still stored, so that a
// propagation can join it later; if none does, undo_last_step discards it.
Status record_step(Connection& db, const std::string& session_id, const std::optional<std::string>& document_id,
                   std::string_view action, const std::vector<std::int64_t>& subjects, const ChangeSet& change) {
  if (change.empty() && !document_id) return {};  // nothing to join: a propagation follows edits of documents only
  auto stmt = db.prepare("INSERT INTO history (session_id, document_id, action, undo, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!stmt) return brisel::error(stmt.error());
  return stmt->bind(1, session_id).bind_optional(2, document_id).bind(3, action).bind(4, step_json(subjects, change))
      .bind(5, now_iso8601()).run();
}

// Adds a follow-up change to the session's latest step, so that one undo takes back both. False
// means that nothing was joined and the caller still has an unrecorded change.
Result<bool> join_latest_step(Connection& db, const std::string& session_id, std::int64_t subject,
                              const std::optional<std::string>& document_id, const ChangeSet& change) {
  auto stmt = db.prepare("SELECT id, document_id, action, undo FROM history WHERE session_id = ?1 ORDER BY id DESC LIMIT 1");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, session_id);
  if (!stmt->step()) {
    if (auto st = stmt->status(); !st) return brisel::error(st.error());
    return false;
  }
  auto latest = read_step(*stmt);
  if (!latest) return brisel::error(latest.error());
  // Ends the read before the same table is updated below; the values needed are already copied
  // into the step.
  stmt->finish();
  bool about = std::find(latest->subjects.begin(), latest->subjects.end(), subject) != latest->subjects.end();
  // Three cases do not join: the latest step came from the dictionary, it was about another
  // entity, or the caller names a different document. A caller without a document accepts the
  // latest step whichever document it has.
  if (!latest->document_id || !about || (document_id && document_id != latest->document_id)) return false;
  // The change is appended in memory and the JSON written back whole; the subjects stay those of
  // the first edit.
  latest->change.append(change);
  auto update = db.prepare("UPDATE history SET undo = ?2 WHERE id = ?1");
  if (!update) return brisel::error(update.error());
  if (auto st = update->bind(1, latest->id).bind(2, step_json(latest->subjects, latest->change)).run(); !st)
    return brisel::error(st.error());
  return true;
}

// Keeps saved ranges in line with a document whose text grew or shrank at one point. Steps of
// other documents and of the dictionary are searched as well, since a change may hold marks in
// several documents.
Status move_step_offsets(Connection& db, const std::string& session_id, const std::string& document_id, std::int64_t from,
                         std::int64_t delta) {
  // A coarse filter on the raw JSON that spares parsing steps which do not mention the document.
  // The exact comparison follows for each occurrence.
  auto stmt = db.prepare("SELECT id, document_id, action, undo FROM history WHERE session_id = ?1 AND instr(undo, ?2) > 0");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, session_id).bind(2, document_id);
  // Changed steps are gathered first and written after the query has ended, so the table is not
  // updated while it is being read.
  std::vector<Step> moved;
  while (stmt->step()) {
    auto step = read_step(*stmt);
    if (!step) return brisel::error(step.error());
    bool changed = false;
    for (auto* list : {&step->change.added, &step->change.removed})
      for (auto& o : *list)
        if (o.document_id == document_id && o.start >= from) {
          // Both ends move, so the length stays. With from 100 and delta 5, a range 120 to 130
          // becomes 125 to 135, while 80 to 90 stays. A range that starts before 100 is left alone
          // even if it ends behind it.
          o.start += delta;
          o.end += delta;
          changed = true;
        }
    if (changed) moved.push_back(std::move(*step));
  }
  if (auto st = stmt->status(); !st) return st;
  auto update = db.prepare("UPDATE history SET undo = ?2 WHERE id = ?1");
  if (!update) return brisel::error(update.error());
  for (const auto& step : moved)
    if (auto st = update->reset().bind(1, step.id).bind(2, step_json(step.subjects, step.change)).run(); !st) return st;
  return {};
}

// Removes only steps recorded for this document. Steps recorded elsewhere may still hold its
// occurrences, which live_part leaves out on undo.
Status forget_document_steps(Connection& db, const std::string& document_id) {
  auto stmt = db.prepare("DELETE FROM history WHERE document_id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  return stmt->bind(1, document_id).run();
}

Result<Outcome<Undone>> undo_last_step(Connection& db, const std::string& session_id, const std::string& document_id) {
  auto tx = Transaction::begin(db);
  if (!tx) return brisel::error(tx.error());
  std::optional<Step> step;
  // Walks back over steps that changed nothing. If steps 8 and 9 are empty and 7 is not, 9 and 8
  // are deleted and 7 is undone. The loop ends because each further round has deleted the step it
  // looked at.
  for (;;) {
    auto last = last_step_of(db, document_id);
    if (!last) return brisel::error(last.error());
    if (!*last) {
      // Steps that changed nothing go quietly; they are no undo of their own.
      if (auto st = tx->commit(); !st) return brisel::error(st.error());
      return Outcome<Undone>(refuse(409, "Nothing to undo in this document"));
    }
    if (!(*last)->change.empty()) {
      step = std::move(*last);
      break;
    }
    if (auto st = delete_step(db, (*last)->id); !st) return brisel::error(st.error());
  }

  // The check and the revert must both get this reduced change; the full one would count marks of
  // deleted documents as missing and refuse the undo.
  auto live = live_part(db, step->change);
  if (!live) return brisel::error(live.error());
  auto refusal = UndoCheck(db, session_id, *step, *live).run();
  if (!refusal) return brisel::error(refusal.error());
  // Returns before the commit, and the step itself stays in history, so the undo can be tried
  // again once the obstacle is gone.
  if (*refusal) return Outcome<Undone>(std::move(**refusal));

  // Revert and deletion share the transaction: a step left behind after its revert would be
  // offered for undo again.
  if (auto st = revert_change(db, session_id, *live); !st) return brisel::error(st.error());
  if (auto st = delete_step(db, step->id); !st) return brisel::error(st.error());
  if (auto st = tx->commit(); !st) return brisel::error(st.error());
  return Outcome<Undone>(Undone{step->action});
}

}  // namespace brisel::store
