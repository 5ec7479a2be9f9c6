/*
 * Hands out random challenges and gives each back at most once. One map finds an entry by its id,
 * the other finds the oldest by a rising issue number; both change together under the mutex, so
 * each by_age_ entry leads to a live one in entries_.
 */
#include "auth/challenge_book.hpp"

#include <array>

#include <sodium.h>

#include "auth/base64url.hpp"

namespace brisel::auth {

namespace {
constexpr std::size_t kIdBytes = 16;
constexpr std::size_t kChallengeBytes = 32;
}  // namespace

ChallengeBook::ChallengeBook(Clock::duration life, std::size_t capacity) : life_(life), capacity_(capacity) {}

Result<IssuedChallenge> ChallengeBook::issue(Ceremony kind, std::optional<std::int64_t> user_id, Clock::time_point now) {
  if (sodium_init() < 0) return brisel::error("the random generator cannot be initialised");
  std::array<std::uint8_t, kIdBytes> id_bytes{};
  randombytes_buf(id_bytes.data(), id_bytes.size());
  IssuedChallenge issued{base64url_encode(id_bytes), std::vector<std::uint8_t>(kChallengeBytes)};
  randombytes_buf(issued.challenge.data(), issued.challenge.size());

  std::lock_guard lock(mutex_);
  // Entries are issued in time order, so the expired ones are the oldest.
  while (!by_age_.empty()) {
    auto oldest = entries_.find(by_age_.begin()->second);
    // Being full evicts entries that are still valid: with a capacity of 3 and three live entries,
    // the oldest goes, and a later take of it finds nothing.
    if (now - oldest->second.issued_at <= life_ && entries_.size() < capacity_) break;
    forget(oldest);
  }
  std::uint64_t order = next_order_++;
  entries_.emplace(issued.challenge_id, Entry{PendingChallenge{kind, user_id, issued.challenge}, now, order});
  by_age_.emplace(order, issued.challenge_id);
  return issued;
}

std::optional<PendingChallenge> ChallengeBook::take(std::string_view challenge_id, Ceremony kind, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(std::string(challenge_id));
  if (found == entries_.end()) return std::nullopt;
  Entry entry = std::move(found->second);
  // Erased before the checks below, so an attempt with the wrong kind uses the challenge up too.
  forget(found);
  if (entry.pending.kind != kind || now - entry.issued_at > life_) return std::nullopt;
  return std::move(entry.pending);
}

std::size_t ChallengeBook::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// The caller holds mutex_. by_age_ goes first because erasing from entries_ destroys the order it
// needs.
void ChallengeBook::forget(std::unordered_map<std::string, Entry>::iterator entry) {
  by_age_.erase(entry->second.order);
  entries_.erase(entry);
}

}  // namespace brisel::auth
