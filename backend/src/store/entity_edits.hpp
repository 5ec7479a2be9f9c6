// The edits of an entity from the review viewer (a span) or the dictionary (a mapping). An entity is
// every row sharing the pseudonym: merged rows change together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/result.hpp"
#include "store/change_set.hpp"
#include "store/refusal.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

enum class EditAction { ChangePseudonym, ChangeType, Deanonymize };
enum class DeanonymizeScope { Ask, String, Entity };

struct EditRequest {
  EditAction action = EditAction::ChangePseudonym;
  std::string new_pseudonym;    // change_pseudonym
  std::string new_entity_type;  // change_type (a known type)
  bool confirm_merge = false;
  DeanonymizeScope scope = DeanonymizeScope::Ask;
};

// Applies the edit in one transaction and records it as a step of `document_id` (none from the
// dictionary). Gives the edited row as it is afterwards. Refusals:
// - 404 when the entity is not the session's;
// - 422 for a pseudonym that is empty, too long or holds a line break;
// - 409 `merge_confirmation_required` when the new pseudonym is another entity's, until confirmed;
// - 409 `regeneration_refused_drift` when the new pseudonym stands as plain text in a document;
// - 409 `deanonymize_scope_required` when the pseudonym covers several original texts and no scope
//   was chosen.
Result<Outcome<EntityRow>> edit_entity(Connection& db, const std::string& session_id, std::int64_t entity_id,
                                       const EditRequest& request, const std::optional<std::string>& document_id);

// The longest pseudonym accepted, in bytes.
inline constexpr std::size_t kMaxPseudonymBytes = 200;

}  // namespace brisel::store
