// Challenges of passkey ceremonies that have begun and not yet finished, kept in memory: each is
// taken once, within its life, by a ceremony of its own kind.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/result.hpp"

namespace brisel::auth {

enum class Ceremony { registration, assertion };

struct IssuedChallenge {
  std::string challenge_id;              // base64url of 16 random bytes; the browser sends it back
  std::vector<std::uint8_t> challenge;   // 32 random bytes the authenticator signs over
};

struct PendingChallenge {
  Ceremony kind = Ceremony::assertion;
  std::optional<std::int64_t> user_id;  // the signed-in user adding a passkey; none when signing in
  std::vector<std::uint8_t> challenge;
};

class ChallengeBook {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kDefaultLife = std::chrono::minutes(5);
  // Begun ceremonies cost nothing to the caller; the cap keeps a flood of them from filling memory.
  static constexpr std::size_t kDefaultCapacity = 10'000;

  explicit ChallengeBook(Clock::duration life = kDefaultLife, std::size_t capacity = kDefaultCapacity);

  // Fails only when the system's random source cannot be opened.
  Result<IssuedChallenge> issue(Ceremony kind, std::optional<std::int64_t> user_id, Clock::time_point now);
  // Removes the entry whatever the outcome, so that a challenge is never tried twice.
  std::optional<PendingChallenge> take(std::string_view challenge_id, Ceremony kind, Clock::time_point now);
  std::size_t size() const;

 private:
  struct Entry {
    PendingChallenge pending;
    Clock::time_point issued_at;
    std::uint64_t order;
  };
  void forget(std::unordered_map<std::string, Entry>::iterator entry);

  Clock::duration life_;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::map<std::uint64_t, std::string> by_age_;  // issue order, oldest first
  std::uint64_t next_order_ = 0;
};

}  // namespace brisel::auth
