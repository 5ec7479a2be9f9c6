/*
 * Checks how long the nightly loop waits for 03:00 and how it spends that wait, on a fake clock
 * that records each sleep instead of a real night passing. The loop and the tests meet in the
 * process-wide SHUTTING_DOWN flag: raising it is what makes the loop return, so each loop test
 * lowers it first and again at its end.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "fakes.hpp"
#include "server/supervised_child.hpp"
#include "server/update_cycle.hpp"

namespace brisel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

TEST(NightlyCheck, WaitUntilTheNext0300) {
  struct Case {
    long local;  // seconds since local midnight
    long wait;
    const char* shown;
  };
  // At exactly 03:00 the wait is a whole day, not zero. The text drops leftover seconds: 30 s
  // shows as 0h00m and 86399 s as 23h59m.
  const Case cases[] = {
      {2 * 3600 + 59 * 60 + 30, 30, "0h00m"},
      {3 * 3600, 86400, "24h00m"},
      {3 * 3600 + 1, 86399, "23h59m"},
      {14 * 3600, 46800, "13h00m"},
      {0, 10800, "3h00m"},
      {86399, 10801, "3h00m"},
      {3 * 3600 - 25500, 25500, "7h05m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(seconds_until_nightly_check(c.local), c.wait) << c.local;
    EXPECT_EQ(wait_text(c.wait), c.shown) << c.local;
  }
}

TEST(NightlyCheck, SleepsInStepsOfAtMostAMinuteThenStartsAPass) {
  SHUTTING_DOWN.store(false);
  FakeClock clock;
  clock.seconds_of_day = 14 * 3600 + 30;  // 46770 s to wait
  int passes = 0;
  run_nightly_loop(clock, [&] {
    ++passes;
    SHUTTING_DOWN.store(true);  // ends the loop at its next look
  });
  EXPECT_EQ(passes, 1);
  ASSERT_EQ(clock.sleeps.size(), 780u);  // 779 whole minutes and 30 s
  EXPECT_EQ(clock.sleeps.front(), 60s);
  EXPECT_EQ(clock.sleeps.back(), 30s);
  SHUTTING_DOWN.store(false);
}

TEST(NightlyCheck, AStopDuringTheWaitEndsTheThreadWithoutAPass) {
  SHUTTING_DOWN.store(false);
  FakeClock clock;
  // One hour to wait would take 60 steps; ending after 10 shows that the flag is looked at between
  // steps.
  clock.seconds_of_day = 2 * 3600;
  clock.on_sleep = [&] {
    if (clock.sleeps.size() == 10) SHUTTING_DOWN.store(true);
  };
  int passes = 0;
  run_nightly_loop(clock, [&] { ++passes; });
  EXPECT_EQ(passes, 0);
  EXPECT_EQ(clock.sleeps.size(), 10u);
  SHUTTING_DOWN.store(false);
}

}  // namespace
}  // namespace brisel
