// The server's users: who may sign in, and with which role. A removed user keeps their row and their
// workspace sessions, so that adding the address again gives everything back under the same id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

struct User {
  std::int64_t id = 0;
  std::string email;
  std::string role;  // "admin" or "user"
  std::string created_at;
};

struct AddOutcome {
  User user;
  bool restored = false;       // the address had been removed and its row came back
  std::int64_t sessions = 0;   // workspace sessions the user owns (theirs again when restored)
};

struct RemoveOutcome {
  User user;
  std::int64_t sessions = 0;  // workspace sessions they own, kept for their return
};

// Addresses compare without regard to case; removed users are not found.
Result<std::optional<User>> find_active_user(Connection& db, std::string_view email);
Result<std::optional<User>> find_user_by_id(Connection& db, std::int64_t id);
// Active users, ordered by address.
Result<std::vector<User>> list_users(Connection& db);

// A new user with `role` ("admin" or "user"), or a removed one back with that role. Refused for an
// address that is not a plain e-mail address or that is already an active user's.
Result<AddOutcome> add_user(Connection& db, std::string_view email, std::string_view role, std::string_view now);
// Marks the user removed and signs them out everywhere: their sign-in links, signed-in browsers and
// passkeys are deleted. Refused for the last active administrator and for an address that is no
// active user's.
Result<RemoveOutcome> remove_user(Connection& db, std::string_view email, std::string_view now);

}  // namespace brisel::store
