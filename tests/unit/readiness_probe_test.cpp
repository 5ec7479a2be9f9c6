#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "fakes.hpp"
#include "fastapi/backend.hpp"

namespace brisel {
namespace {

using namespace std::chrono_literals;
using testing::ChildScript;
using testing::FakeChild;
using testing::FakeClock;

struct Probe {
  FakeClock clock;
  std::shared_ptr<ChildScript> child = std::make_shared<ChildScript>();

  Status run(std::function<bool()> health) {
    return wait_for_health(std::make_unique<FakeChild>(4242, child), clock, std::move(health));
  }
};

TEST(ReadinessProbe, HealthyAtOnceNeedsNoPause) {
  Probe probe;
  auto result = probe.run([] { return true; });
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(probe.clock.sleeps.empty());
  EXPECT_FALSE(probe.child->killed);
}

TEST(ReadinessProbe, PollsEvery500msUntilHealthy) {
  Probe probe;
  int calls = 0;
  auto result = probe.run([&] { return ++calls == 5; });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(calls, 5);
  ASSERT_EQ(probe.clock.sleeps.size(), 4u);
  for (auto pause : probe.clock.sleeps) EXPECT_EQ(pause, 500ms);
}

TEST(ReadinessProbe, GivesUpAfterMoreThan120Seconds) {
  Probe probe;
  int calls = 0;
  auto result = probe.run([&] { ++calls; return false; });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Backend failed to start within timeout");
  // Attempts at 0, 0.5, ..., 120.0 s (exactly 120 s is still within the limit): 241 of them.
  EXPECT_EQ(calls, 241);
  EXPECT_TRUE(probe.child->killed);
  EXPECT_TRUE(probe.child->reaped);
}

TEST(ReadinessProbe, SlowRequestsCountAgainstTheLimitOnlyBetweenAttempts) {
  Probe probe;
  int calls = 0;
  auto result = probe.run([&] {
    ++calls;
    probe.clock.advance(50s);  // a request that hangs for 50 s runs to its end
    return false;
  });
  EXPECT_EQ(result.error(), "Backend failed to start within timeout");
  EXPECT_EQ(calls, 3);  // at 0, 50.5 and 101 s; the next look comes at 151.5 s
}

TEST(ReadinessProbe, ABackendThatEndsEarlyIsReportedAndNotKilled) {
  Probe probe;
  int calls = 0;
  probe.child->polls_until_end = 3;
  probe.child->end_status = ExitStatus{true, 3};
  auto result = probe.run([&] { ++calls; return false; });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Backend process exited with status: exit status: 3");
  EXPECT_EQ(calls, 2);  // the status is looked at before each request
  EXPECT_TRUE(probe.child->reaped);
}

TEST(ReadinessProbe, AnUnreadableStatusEndsTheWait) {
  Probe probe;
  probe.child->status_error = "No child processes (os error 10)";
  auto result = probe.run([] { return false; });
  EXPECT_EQ(result.error(), "Error checking backend process: No child processes (os error 10)");
  EXPECT_TRUE(probe.child->killed);
}

TEST(ReadinessProbe, RecordsTheBackendAndForgetsItOnceItEnded) {
  Probe probe;
  probe.child->polls_until_end = 1;
  probe.child->end_status = ExitStatus{false, 9};
  auto result = probe.run([] { return false; });
  EXPECT_EQ(result.error(), "Backend process exited with status: signal: 9 (SIGKILL)");
  // Reaped, so its id may belong to another process now: nothing may signal it.
  EXPECT_EQ(BACKEND_PID.load(), 0u);
}

}  // namespace
}  // namespace brisel

namespace brisel {
namespace {

TEST(HealthCheck, OnlyA2xxStatusLineIsHealthy) {
  struct Case {
    const char* answer;
    bool healthy;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", true},
      {"HTTP/1.1 204 No Content\r\n", true},
      {"HTTP/1.0 299 Whatever\r\n", true},
      {"HTTP/1.1 200\r\n", true},  // the reason phrase may be absent
      {"HTTP/1.1 301 Moved Permanently\r\n", false},
      {"HTTP/1.1 404 Not Found\r\n", false},
      {"HTTP/1.1 503 Service Unavailable\r\n", false},
      {"HTTP/1.1 199 Early\r\n", false},
      {"HTTP/1.1 2000 OK\r\n", false},
      {"HTTP/1.1 2x0 OK\r\n", false},
      {"SSH-2.0-OpenSSH\r\n", false},
      {"", false},  // refused, closed without an answer
  };
  for (const auto& c : cases) EXPECT_EQ(health_status_ok(c.answer), c.healthy) << c.answer;
}

}  // namespace
}  // namespace brisel
