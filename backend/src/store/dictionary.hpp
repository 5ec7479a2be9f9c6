// The session's dictionary: every entity, and the terms the user adds so that they are always
// anonymized, in the documents there now and in every later upload, ahead of detection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"
#include "store/change_set.hpp"
#include "store/entities.hpp"
#include "store/refusal.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// Adds a term as a manual entity of `entity_type` and marks it in every processed document of the
// session, in one transaction (a step of the session). Where it stands over detected occurrences it
// takes their place (place_matches). Refusals: 422 `dictionary_entry_empty` for a term without letter
// or digit, 422 for one too long; 409 `already_in_dictionary` when the session has an entity of that
// text (same match key), with its `original_text` and `pseudonym`.
Result<Outcome<EntityRow>> add_term(Connection& db, const std::string& session_id, const std::string& term,
                                    const std::string& entity_type);

// What processing found in a document, with the session's manual entities given their places first:
// a manual text found as whole words becomes a finding of its own, and the detected findings it covers
// give way to it; where a finding reaches beyond it, the finding stays and hides the larger part.
// Call inside the transaction that stores the document, so that a term added meanwhile is not missed.
Result<std::vector<Detected>> with_manual_terms(Connection& db, const std::string& session_id, std::string_view markdown,
                                                std::vector<Detected> found);

}  // namespace brisel::store
