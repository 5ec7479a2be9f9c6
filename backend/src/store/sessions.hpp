// Queries on sessions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// Newest first, with their document counts; only `owner`'s when given.
Result<std::vector<SessionRecord>> list_sessions(Connection& db, std::optional<std::int64_t> owner = std::nullopt);
Result<std::optional<SessionRecord>> find_session(Connection& db, const std::string& id);
Status insert_session(Connection& db, const SessionRecord& session, std::optional<std::int64_t> owner = std::nullopt);
// False when no such session.
Result<bool> rename_session(Connection& db, const std::string& id, const std::string& name);
// Deletes the session with its documents, entities and files; their documents read "Cancelled" from
// then on. Gives the ids of the documents that went (to stop their processing), or nothing when the
// session does not exist.
Result<std::optional<std::vector<std::string>>> delete_session(Connection& db, const std::string& id);

}  // namespace brisel::store
