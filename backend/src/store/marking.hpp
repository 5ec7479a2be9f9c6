// Marking more of the text as an entity: a selection the reviewer anonymizes in a document, and the
// propagation of an entity to the places of its text that no entity covers yet.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"
#include "store/change_set.hpp"
#include "store/refusal.hpp"
#include "store/session_texts.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// Marks every whole-word place of the entity's text (its match key) in the documents as an occurrence
// of it, by the rule of place_matches; gives the number of occurrences added.
Result<std::size_t> mark_entity(ChangeRecorder& recorder, const std::vector<DocumentOccurrences>& documents,
                                const EntityRow& entity, const std::function<bool(const OccurrenceRow&)>& may_yield);

// The longest selection or term accepted, in bytes.
inline constexpr std::size_t kMaxTermBytes = 1000;

// The selected text becomes an entity marked everywhere it stands in the document, outside the
// entities already there: the session's entity of that text when there is one (shown again if it was
// in clear), else a new one of `detected_type`, made by hand (`is_manual`), so that later uploads
// mark it too. Recorded as a step of the document. Refusals: 422 for a text without letter or digit,
// too long, or found nowhere free in the document; 409 when the document is not processed;
// `regeneration_refused_drift` when an entity shown again has a pseudonym standing as plain text.
Result<Outcome<EntityRow>> anonymize_selection(Connection& db, const std::string& session_id, const std::string& document_id,
                                               const std::string& text, const std::string& detected_type);

// Every free whole-word place of the entity's text in every processed document of the session becomes
// an occurrence of it. The entity is the session's row with that text's match key (`original_text` may
// carry Markdown escapes, as spans do); its pseudonym must be `pseudonym`. The propagation joins the
// step of the edit or selection it follows (history.hpp), else it is a step of `document_id` (or of the
// session when none). Gives the number of occurrences added. Refusals: 422 for an empty text or a
// pseudonym that is not the entity's; 404 when the session has no entity of that text.
Result<Outcome<std::size_t>> propagate(Connection& db, const std::string& session_id, const std::string& original_text,
                                       const std::string& pseudonym, const std::optional<std::string>& document_id);

}  // namespace brisel::store
