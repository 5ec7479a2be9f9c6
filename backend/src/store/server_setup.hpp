// The first-run setup's record: the server's settings, its administrator and their first sign-in
// token, written together once.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "setup/setup_values.hpp"
#include "shell/result.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// How long a sign-in link stays good.
inline constexpr std::chrono::minutes kSignInTokenLife{15};

Result<bool> is_configured(Connection& db);

// What signing in needs of the stored settings: the public address and the mail server.
struct SignInSettings {
  setup::PublicAddress address;
  setup::SmtpSettings smtp;
};
// nullopt before setup.
Result<std::optional<SignInSettings>> read_sign_in_settings(Connection& db);

// In one transaction: the settings, the administrator (role "admin") and the token's hash, which
// expires kSignInTokenLife after `now`. False, with nothing written, when setup was completed before.
Result<bool> save_setup(Connection& db, const setup::Completion& completion, const std::string& token_hash,
                        std::chrono::system_clock::time_point now);

}  // namespace brisel::store
