/*
 * Applies one edit to an entity and stores it as an undoable step. edit_entity reads the row and
 * its pseudonym group inside a transaction, hands both to an Edit, and the chosen method either
 * returns a refusal or writes through the shared ChangeRecorder. What the recorder gathered then
 * goes into history before the commit, so rows and undo data land together. A refusal or an error
 * returns before that commit.
 */
#include "store/entity_edits.hpp"

#include <algorithm>

#include "store/history.hpp"
#include "store/session_texts.hpp"
#include "store/term_match.hpp"

namespace brisel::store {

namespace {

std::optional<Refusal> invalid_pseudonym(std::string_view pseudonym) {
  if (pseudonym.empty()) return refuse(422, "new_pseudonym: a pseudonym cannot be empty");
  // The limit counts bytes, not letters: 200 bytes pass and 201 are refused, so a name made of
  // two-byte UTF-8 letters may have 100 of them.
  if (pseudonym.size() > kMaxPseudonymBytes)
    return refuse(422, "new_pseudonym: a pseudonym is at most " + std::to_string(kMaxPseudonymBytes) + " bytes long");
  // The cast matters where char is signed: the bytes of "é" (0xC3 0xA9) would be negative there,
  // fall below 0x20 and be refused as control characters.
  if (std::any_of(pseudonym.begin(), pseudonym.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return refuse(422, "new_pseudonym: a pseudonym is one line of text, without control characters");
  return std::nullopt;
}

// Drops duplicates but keeps the order of first appearance, which deanonymize relies on to list
// the chosen text first.
std::vector<std::string> original_texts(const std::vector<EntityRow>& rows) {
  std::vector<std::string> texts;
  for (const auto& row : rows)
    if (std::find(texts.begin(), texts.end(), row.original_text) == texts.end()) texts.push_back(row.original_text);
  return texts;
}

// One edit of an entity: its row, the rows sharing its pseudonym (itself included) and the recorder.
class Edit {
 public:
  // The session id and the connection are kept as references and must outlive the Edit; the row
  // and the group are its own copies.
  Edit(Connection& db, const std::string& session_id, EntityRow row, std::vector<EntityRow> group)
      : db_(db), session_id_(session_id), row_(std::move(row)), group_(std::move(group)), recorder_(db, session_id) {}

  // Checks go from cheap to costly, and nothing is written until they have passed. An unchanged
  // name succeeds with an empty change, even if it stands as plain text somewhere.
  Result<std::optional<Refusal>> change_pseudonym(const EditRequest& request) {
    // Blanks are cut before the checks, so a name of blanks only is refused as empty and " P_1 "
    // equals "P_1".
    const std::string pseudonym(trim_blank(request.new_pseudonym));
    if (auto refusal = invalid_pseudonym(pseudonym)) return refusal;
    if (pseudonym == row_.pseudonym) return std::optional<Refusal>();
    auto offenders = plain_text_occurrences(db_, session_id_, pseudonym);
    if (!offenders) return brisel::error(offenders.error());
    // This comes before the merge question, so confirm_merge cannot override it: the name in plain
    // text could not be told from the pseudonym.
    if (!offenders->empty()) return std::optional<Refusal>(regeneration_drift(*offenders));
    auto others = entities_with_pseudonym(db_, session_id_, pseudonym);
    if (!others) return brisel::error(others.error());
    if (!others->empty() && !request.confirm_merge)
      return std::optional<Refusal>(Refusal{409, {{"code", "merge_confirmation_required"},
                                                  {"target_pseudonym", pseudonym},
                                                  {"merges_with", original_texts(*others)}}});
    // Merged rows take the type of the entity they join: one pseudonym, one type.
    const std::string type = others->empty() ? row_.entity_type : others->front().entity_type;
    return rewrite_group(pseudonym, type);
  }

  Result<std::optional<Refusal>> change_type(const EditRequest& request) {
    if (request.new_entity_type == row_.entity_type) return std::optional<Refusal>();
    // Drawn once for the whole group. One draw per row would give merged rows different pseudonyms
    // and split the entity.
    auto pseudonym = fresh_pseudonym(db_, session_id_, request.new_entity_type);
    if (!pseudonym) return brisel::error(pseudonym.error());
    return rewrite_group(*pseudonym, request.new_entity_type);
  }

  // Only rows still hidden count. With "Anna" and "Anna K." both hidden under one pseudonym, Ask
  // is refused with both texts; if one is already revealed, there is nothing to choose and Ask
  // goes on.
  Result<std::optional<Refusal>> deanonymize(const EditRequest& request) {
    std::vector<EntityRow> shown;
    for (const auto& row : group_)
      if (!row.is_deanonymized) shown.push_back(row);
    if (shown.size() > 1 && request.scope == DeanonymizeScope::Ask) {
      // The chosen text first, then the others it would take along.
      std::stable_partition(shown.begin(), shown.end(), [&](const EntityRow& r) { return r.id == row_.id; });
      return std::optional<Refusal>(Refusal{409, {{"code", "deanonymize_scope_required"}, {"strings", original_texts(shown)}}});
    }
    for (const auto& row : shown) {
      // Entity scope reveals the hidden rows of the group. String, and Ask once it gets here,
      // reveal just the row that was picked.
      if (request.scope != DeanonymizeScope::Entity && row.id != row_.id) continue;
      EntityRow after = row;
      after.is_deanonymized = true;
      if (auto st = recorder_.update_entity(row, after); !st) return brisel::error(st.error());
    }
    return std::optional<Refusal>();
  }

  const ChangeSet& change() const { return recorder_.change(); }
  // Names the whole group, including rows the edit left alone, so that join_latest_step can
  // recognise a follow-up through any of them. The rows of a merge target are not included.
  std::vector<std::int64_t> subjects() const {
    std::vector<std::int64_t> ids;
    for (const auto& row : group_) ids.push_back(row.id);
    return ids;
  }

 private:
  // The recorder gets the row before and after, which is what an undo needs. Only the pseudonym
  // and the type differ; each row keeps its id and original text, so a merge can be taken apart
  // again.
  Result<std::optional<Refusal>> rewrite_group(const std::string& pseudonym, const std::string& type) {
    for (const auto& row : group_) {
      EntityRow after = row;
      after.pseudonym = pseudonym;
      after.entity_type = type;
      if (auto st = recorder_.update_entity(row, after); !st) return brisel::error(st.error());
    }
    return std::optional<Refusal>();
  }

  Connection& db_;
  const std::string& session_id_;
  EntityRow row_;
  std::vector<EntityRow> group_;
  ChangeRecorder recorder_;
};

// These words are stored with the step and handed back by undo_last_step. Renaming one leaves
// older history rows with the former word.
const char* action_name(EditAction action) {
  switch (action) {
    case EditAction::ChangePseudonym: return "change_pseudonym";
    case EditAction::ChangeType: return "change_type";
    case EditAction::Deanonymize: return "deanonymize";
  }
  return "edit";
}

}  // namespace

Result<Outcome<EntityRow>> edit_entity(Connection& db, const std::string& session_id, std::int64_t entity_id,
                                       const EditRequest& request, const std::optional<std::string>& document_id) {
  auto tx = Transaction::begin(db);
  if (!tx) return brisel::error(tx.error());
  auto row = read_entity(db, session_id, entity_id);
  if (!row) return brisel::error(row.error());
  if (!*row) return Outcome<EntityRow>(refuse(404, "Entity not found"));
  auto group = entities_with_pseudonym(db, session_id, (*row)->pseudonym);
  if (!group) return brisel::error(group.error());

  Edit edit(db, session_id, **row, std::move(*group));
  // Starts as success without a refusal, the same value the edit methods return when all went
  // well.
  Result<std::optional<Refusal>> refusal = std::optional<Refusal>();
  switch (request.action) {
    case EditAction::ChangePseudonym: refusal = edit.change_pseudonym(request); break;
    case EditAction::ChangeType: refusal = edit.change_type(request); break;
    case EditAction::Deanonymize: refusal = edit.deanonymize(request); break;
  }
  if (!refusal) return brisel::error(refusal.error());
  if (*refusal) return Outcome<EntityRow>(std::move(**refusal));

  // An edit that changed nothing is passed on too; record_step decides whether to keep it.
  if (auto st = record_step(db, session_id, document_id, action_name(request.action), edit.subjects(), edit.change()); !st)
    return brisel::error(st.error());
  // Read again because the edit changed copies: the row loaded above still holds the old values.
  auto edited = read_entity(db, session_id, entity_id);
  if (!edited || !*edited) return brisel::error(edited ? "the edited entity is gone" : edited.error());
  if (auto st = tx->commit(); !st) return brisel::error(st.error());
  return Outcome<EntityRow>(std::move(**edited));
}

}  // namespace brisel::store
