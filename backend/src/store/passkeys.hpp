// Users' passkeys: the credential id and public key each authenticator registered, bound to its user.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

struct PasskeyRow {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::string credential_id;  // raw bytes
  std::string public_key;     // DER SubjectPublicKeyInfo
  int algorithm = 0;          // COSE algorithm number
  std::uint32_t sign_count = 0;
  std::optional<std::string> label;
  std::string created_at;
  std::optional<std::string> last_used_at;
};

// False when that credential is registered already (to anyone).
Result<bool> add_passkey(Connection& db, const PasskeyRow& row, std::chrono::system_clock::time_point now);

// Oldest first.
Result<std::vector<PasskeyRow>> user_passkeys(Connection& db, std::int64_t user_id);

// The passkey of an active user with that credential id.
Result<std::optional<PasskeyRow>> find_passkey(Connection& db, std::string_view credential_id);

// Records a successful sign-in with it.
Status passkey_used(Connection& db, std::int64_t id, std::uint32_t sign_count,
                    std::chrono::system_clock::time_point now);

// False when the user has no passkey with that id.
Result<bool> remove_passkey(Connection& db, std::int64_t user_id, std::int64_t id);

}  // namespace brisel::store
