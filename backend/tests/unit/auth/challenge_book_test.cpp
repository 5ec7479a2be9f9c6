/*
 * Drives ChallengeBook with time passed in by hand: the calls take time points counted from
 * kStart, so expiry is tested without sleeping. The issue helper unwraps the book's result, and
 * the tests then take challenges back by id, naming the ceremony they expect. Single use, expiry,
 * the sweep, the cap and use from several threads are each checked on a fresh book, so no state
 * passes between tests.
 */
#include "auth/challenge_book.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "auth/base64url.hpp"

namespace brisel::auth {
namespace {

using namespace std::chrono_literals;
using Clock = ChallengeBook::Clock;

const Clock::time_point kStart{1h};

// Throws when the book gives an error, since a helper that returns a value cannot use gtest's
// ASSERT macros.
IssuedChallenge issue(ChallengeBook& book, Ceremony kind, std::optional<std::int64_t> user, Clock::time_point now) {
  auto issued = book.issue(kind, user, now);
  if (!issued) throw std::runtime_error(issued.error());
  return *issued;
}

TEST(ChallengeBook, IssuesRandomChallengesTakenOnceWithTheirUser) {
  ChallengeBook book;
  auto first = issue(book, Ceremony::registration, 42, kStart);
  auto second = issue(book, Ceremony::registration, std::nullopt, kStart);
  EXPECT_NE(first.challenge_id, second.challenge_id);
  EXPECT_NE(first.challenge, second.challenge);
  EXPECT_EQ(first.challenge.size(), 32u);
  auto id_bytes = base64url_decode(first.challenge_id);
  ASSERT_TRUE(id_bytes);
  // The id travels as base64url text, so it is decoded before its 16 bytes are counted; the
  // challenge is already raw bytes.
  EXPECT_EQ(id_bytes->size(), 16u);

  auto taken = book.take(first.challenge_id, Ceremony::registration, kStart + 1s);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->challenge, first.challenge);
  EXPECT_EQ(taken->user_id, 42);
  EXPECT_EQ(taken->kind, Ceremony::registration);
  EXPECT_FALSE(book.take(first.challenge_id, Ceremony::registration, kStart + 1s)) << "a challenge is used once";
  EXPECT_FALSE(book.take("no-such-id", Ceremony::registration, kStart));
  EXPECT_EQ(book.take(second.challenge_id, Ceremony::registration, kStart)->user_id, std::nullopt);
}

// A refused take spends the challenge too: a second try with the right kind or in time fails.
TEST(ChallengeBook, RefusesAndForgetsChallengesOfTheOtherKindOrPastTheirLife) {
  struct Case {
    const char* name;
    Ceremony issued_as;
    Ceremony taken_as;
    Clock::duration age;
    bool accepted;
  };
  // The last instant still counts: an age of exactly 5 minutes passes, one nanosecond more does
  // not. The two mixed-up ceremonies have age zero, so only the kind can refuse them.
  const Case cases[] = {
      {"at the end of its life", Ceremony::assertion, Ceremony::assertion, 5min, true},
      {"just past its life", Ceremony::assertion, Ceremony::assertion, 5min + 1ns, false},
      {"registration taken for a sign-in", Ceremony::registration, Ceremony::assertion, 0s, false},
      {"sign-in taken for a registration", Ceremony::assertion, Ceremony::registration, 0s, false},
  };
  for (const auto& c : cases) {
    ChallengeBook book;
    auto issued = issue(book, c.issued_as, std::nullopt, kStart);
    EXPECT_EQ(book.take(issued.challenge_id, c.taken_as, kStart + c.age).has_value(), c.accepted) << c.name;
    // This retry has the right kind and an age of zero, so it can fail only because the first take
    // removed the entry.
    EXPECT_FALSE(book.take(issued.challenge_id, c.issued_as, kStart)) << c.name;
    EXPECT_EQ(book.size(), 0u) << c.name;
  }
}

TEST(ChallengeBook, SweepsExpiredEntriesWhenIssuing) {
  ChallengeBook book(1min);
  auto old = issue(book, Ceremony::assertion, std::nullopt, kStart);
  auto young = issue(book, Ceremony::assertion, std::nullopt, kStart + 50s);
  // With a life of one minute, at 61 s the old entry is 61 s old and is swept, while the young one
  // is 11 s old and stays; with the new one that makes two.
  issue(book, Ceremony::assertion, std::nullopt, kStart + 61s);
  EXPECT_EQ(book.size(), 2u);
  EXPECT_TRUE(book.take(young.challenge_id, Ceremony::assertion, kStart + 61s));
  EXPECT_FALSE(book.take(old.challenge_id, Ceremony::assertion, kStart + 61s));
}

TEST(ChallengeBook, DropsTheOldestWhenFull) {
  ChallengeBook book(ChallengeBook::kDefaultLife, 3);
  std::vector<IssuedChallenge> issued;
  // Five go into three places, so 0 and 1 are pushed out and 2 to 4 stay. The user number equals
  // the index, which lets the last loop check who got which entry.
  for (int i = 0; i < 5; ++i) issued.push_back(issue(book, Ceremony::assertion, i, kStart + i * 1s));
  EXPECT_EQ(book.size(), 3u);
  EXPECT_FALSE(book.take(issued[0].challenge_id, Ceremony::assertion, kStart + 5s));
  EXPECT_FALSE(book.take(issued[1].challenge_id, Ceremony::assertion, kStart + 5s));
  for (int i = 2; i < 5; ++i) EXPECT_EQ(book.take(issued[i].challenge_id, Ceremony::assertion, kStart + 5s)->user_id, i);
}

TEST(ChallengeBook, DefaultCapKeepsTenThousandPending) {
  ChallengeBook book;
  for (int i = 0; i < 10'050; ++i) issue(book, Ceremony::assertion, std::nullopt, kStart);
  EXPECT_EQ(book.size(), 10'000u);
}

// Sign-ins run on several threads at once: each must find its own challenge while others are
// added and taken around it.
TEST(ChallengeBook, ServesSeveralThreadsAtOnce) {
  // 4 x 2000 makes 8000 pending at most, below the default cap of 10,000; a larger product could
  // push out entries and fail the count.
  constexpr int kThreads = 4, kEach = 2000;
  ChallengeBook book;
  std::vector<int> found(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&book, &found, t] {
      std::vector<IssuedChallenge> mine;
      for (int i = 0; i < kEach; ++i)
        if (auto issued = book.issue(Ceremony::assertion, t, kStart)) mine.push_back(*issued);
      // Taking starts only after the thread has issued all of its own. Each thread writes only
      // found[t], so the vector needs no lock.
      for (const auto& issued : mine) {
        auto taken = book.take(issued.challenge_id, Ceremony::assertion, kStart);
        if (taken && taken->user_id == t && taken->challenge == issued.challenge) ++found[t];
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(found, std::vector<int>(kThreads, kEach));
  EXPECT_EQ(book.size(), 0u);
}

}  // namespace
}  // namespace brisel::auth
