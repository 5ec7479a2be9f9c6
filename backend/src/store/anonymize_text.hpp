// Anonymizing a free text (not a document) with a session: the session's entities wherever their texts
// stand in it, and what detection found elsewhere. Detected texts the session does not know yet become
// entities of the session, so that the answer can be deanonymized later.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"
#include "store/entities.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// `found`: the detector's findings as byte ranges of `text`. The session's entities come first (a
// known text, above all one the user added, wins over detection); a finding that overlaps one of them
// is dropped. Entities shown in clear keep their text. One transaction; nothing when the session does
// not exist.
Result<std::optional<std::string>> anonymize_free_text(Connection& db, const std::string& session_id,
                                                       std::string_view text, const std::vector<Detected>& found);

}  // namespace brisel::store
