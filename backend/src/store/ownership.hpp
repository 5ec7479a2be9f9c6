// Whose sessions and documents these are, once the server has users.
#pragma once

#include <cstdint>
#include <string>

#include "shell/result.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// False for a session that does not exist or is someone else's.
Result<bool> owns_session(Connection& db, const std::string& session_id, std::int64_t user_id);
Result<bool> owns_document(Connection& db, const std::string& document_id, std::int64_t user_id);

}  // namespace brisel::store
