// The review history: every change is one step, made from a document (a span edit, a selection, a
// propagation) or from the session (the dictionary). Undo takes back the last step of a document,
// whatever it touched elsewhere, unless a later change has built on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"
#include "store/change_set.hpp"
#include "store/refusal.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// Records a step inside the caller's transaction. `subjects` are the entities the step is about (a
// propagation of one of them may join it); a step of a document that changed nothing is kept too,
// so that the propagation which follows an edit joins the edit rather than becoming a step of its own.
Status record_step(Connection& db, const std::string& session_id, const std::optional<std::string>& document_id,
                   std::string_view action, const std::vector<std::int64_t>& subjects, const ChangeSet& change);

// Adds a propagation to the session's latest step when that step was made from a document (the one
// given, when given) and is about `subject`; then one undo takes back the edit and its propagation
// together. False when it does not join (the caller records a step of its own).
Result<bool> join_latest_step(Connection& db, const std::string& session_id, std::int64_t subject,
                              const std::optional<std::string>& document_id, const ChangeSet& change);

// Moves what the session's steps hold of the document at or after byte `from` by `delta`, inside the
// caller's transaction: after its text changed there, a step made from another document still finds
// the occurrences it added or removed where they now stand, and can be undone.
Status move_step_offsets(Connection& db, const std::string& session_id, const std::string& document_id, std::int64_t from,
                         std::int64_t delta);

// Forgets every step made from the document, inside the caller's transaction: after a change that
// undo cannot take back and that moved the document's offsets, no older step may be applied to it.
Status forget_document_steps(Connection& db, const std::string& document_id);

// Undoes the last step made from the document in one transaction. Refusals: 409 with a text when
// there is nothing to undo; `undo_refused_drift` when a later change built on the step (its rows or
// occurrences changed since, or a pseudonym to restore is now another entity's);
// `regeneration_refused_drift` when a pseudonym it would show again now stands as plain text.
struct Undone {
  std::string action;
};
Result<Outcome<Undone>> undo_last_step(Connection& db, const std::string& session_id, const std::string& document_id);

}  // namespace brisel::store
