// Signing in: one-time tokens sent by e-mail, and the browsers signed in with them (or with a
// passkey). Only SHA-256 hashes of both kinds of token are stored: a copy of the database signs
// nobody in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "shell/result.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// How long a signed-in browser stays signed in without signing in again.
inline constexpr std::chrono::hours kWebSessionLife{24 * 14};

Status add_sign_in_token(Connection& db, std::int64_t user_id, const std::string& token_hash,
                         std::chrono::system_clock::time_point expires_at);

// Marks the token used and gives its user; nullopt when it is unknown, used, out of date, or its
// user was removed. A token is used once even when two browsers present it at the same moment.
Result<std::optional<std::int64_t>> use_sign_in_token(Connection& db, const std::string& token_hash,
                                                      std::chrono::system_clock::time_point now);

Status add_web_session(Connection& db, std::int64_t user_id, const std::string& token_hash,
                       std::chrono::system_clock::time_point now);

// The user a browser's session token signs in, while it lasts and the user is not removed.
Result<std::optional<std::int64_t>> web_session_user(Connection& db, const std::string& token_hash,
                                                     std::chrono::system_clock::time_point now);

Status remove_web_session(Connection& db, const std::string& token_hash);

// Drops tokens and sessions past their time; run now and then, so that the tables stay small.
Status forget_expired_sign_ins(Connection& db, std::chrono::system_clock::time_point now);

}  // namespace brisel::store
