#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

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
  // A fresh id per probe: the backend waiter of an earlier test may still clear its own.
  const pid_t pid = next_pid++;

  Status run(std::function<bool()> health) {
    // As the launcher records a started backend.
    BACKEND_PID.store(static_cast<std::uint32_t>(pid));
    BACKEND_GROUP.store(static_cast<std::uint32_t>(pid));
    return wait_for_health(std::make_unique<FakeChild>(pid, child), clock, std::move(health));
  }

  static inline std::atomic<pid_t> next_pid{4242};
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
  EXPECT_TRUE(probe.child->group_killed);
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

TEST(ReadinessProbe, ABackendThatEndsEarlyIsReportedAndWhatItLeftInItsGroupKilled) {
  Probe probe;
  int calls = 0;
  probe.child->polls_until_end = 3;
  probe.child->end_status = ExitStatus{true, 3};
  auto result = probe.run([&] { ++calls; return false; });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Backend process exited with status: exit status: 3");
  EXPECT_EQ(calls, 2);  // the status is looked at before each request
  EXPECT_TRUE(probe.child->reaped);
  EXPECT_TRUE(probe.child->group_killed);  // sent before the reap: the group's id is still its own
}

TEST(ReadinessProbe, AnUnreadableStatusEndsTheWait) {
  Probe probe;
  probe.child->status_error = "No child processes (os error 10)";
  auto result = probe.run([] { return false; });
  EXPECT_EQ(result.error(), "Error checking backend process: No child processes (os error 10)");
  EXPECT_TRUE(probe.child->group_killed);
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

TEST(ReadinessProbe, GivingUpWaitsUntilTheWholeGroupHasGone) {
  struct Case {
    const char* name;
    std::function<void(ChildScript&)> arrange;
    const char* error;
  };
  const Case cases[] = {
      {"time limit", [](ChildScript&) {}, "Backend failed to start within timeout"},
      {"leader ended", [](ChildScript& c) { c.polls_until_end = 2; c.end_status = ExitStatus{true, 1}; },
       "Backend process exited with status: exit status: 1"},
      {"status unreadable", [](ChildScript& c) { c.status_error = "boom"; }, "Error checking backend process: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe;
    c.arrange(*probe.child);
    probe.child->group_running_looks = 3;  // a grandchild that takes a while to go
    auto result = probe.run([] { return false; });
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(probe.child->group_killed);
    EXPECT_FALSE(probe.child->killed) << "the group's SIGKILL is the only signal";
    EXPECT_TRUE(probe.child->reaped);
    EXPECT_EQ(probe.child->group_running_looks, 0) << "returned before the group had gone";
    EXPECT_EQ(BACKEND_PID.load(), 0u);
    EXPECT_EQ(BACKEND_GROUP.load(), 0u);
  }
}

TEST(ReadinessProbe, AStopThatSignalledTheBackendFirstIsNotFollowedByASecondSignal) {
  Probe probe;
  int calls = 0;
  auto result = probe.run([&] {
    // The shutdown sequence takes the record (and sends its SIGTERM) while the probe waits.
    if (++calls == 3) BACKEND_PID.take([](std::uint32_t) {});
    return false;
  });
  EXPECT_EQ(result.error(), "Backend failed to start within timeout");
  EXPECT_FALSE(probe.child->group_killed);
  EXPECT_FALSE(probe.child->killed);
  EXPECT_TRUE(probe.child->reaped);
}

TEST(BackendGroup, TheRelaunchWaitEndsWithTheGroupOrAtItsLimit) {
  struct Case {
    const char* name;
    std::uint32_t group;
    std::optional<size_t> gone_after_sleeps;
    bool ended;
  };
  const Case cases[] = {
      {"no backend was started", 0, std::nullopt, true},
      {"the group goes after a few looks", 777, 3, true},
      {"the group outlasts the limit", 777, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    BACKEND_GROUP.store(c.group);
    clock.on_sleep = [&] {
      if (c.gone_after_sleeps && clock.sleeps.size() == *c.gone_after_sleeps) BACKEND_GROUP.store(0);
    };
    EXPECT_EQ(wait_for_backend_group_end(10s, clock), c.ended);
    std::chrono::nanoseconds waited{};
    for (auto pause : clock.sleeps) waited += pause;
    EXPECT_LE(waited, 10s);
    if (!c.ended) {
      EXPECT_EQ(waited, 10s);
    }
    BACKEND_GROUP.store(0);
  }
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

namespace brisel {
namespace {

using namespace std::chrono_literals;

// A loopback server on a port of its own. Silent: connections complete in the kernel and are never
// answered. Trickling: a good status line, one byte every 100 ms. Healthy: 204 to GET /health.
// Refusing: bound, not listening.
enum class Peer { silent, trickling, healthy, refusing };

class LoopbackPeer {
 public:
  explicit LoopbackPeer(Peer mode) : mode_(mode) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "cannot bind a loopback port";
    port_ = ntohs(address.sin_port);
    if (mode == Peer::refusing) return;
    ::listen(fd_, 4);
    if (mode != Peer::silent) thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackPeer() { stop(); }
  unsigned short port() const { return port_; }
  void stop() {
    if (stopping_.exchange(true)) return;
    ::shutdown(fd_, SHUT_RDWR);  // wakes accept, and resets what was never accepted
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

 private:
  void serve() {
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    if (mode_ == Peer::healthy) {
      EXPECT_EQ(request.rfind("GET /health HTTP/1.1\r\n", 0), 0u) << request;
      EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n"), std::string::npos) << request;
      const std::string answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
      (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    } else {
      const std::string answer = "HTTP/1.1 200 OK\r\n";
      for (size_t i = 0; i < answer.size() && !stopping_; ++i) {
        (void)::send(client, &answer[i], 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(100ms);
      }
      while (!stopping_) std::this_thread::sleep_for(10ms);
    }
    ::close(client);
  }

  Peer mode_;
  int fd_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

TEST(HealthCheck, EveryAttemptEndsWithinItsOwnBound) {
  struct Case {
    const char* name;
    Peer peer;
    bool healthy;
  };
  const Case cases[] = {
      {"accepts and never answers", Peer::silent, false},
      // Each byte comes well within 250 ms, the whole line does not: the bound is per attempt.
      {"trickles its status line", Peer::trickling, false},
      {"answers 204 at once", Peer::healthy, true},
      {"refuses the connection", Peer::refusing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPeer peer(c.peer);
    auto check = std::async(std::launch::async, [port = peer.port()] { return check_health_at(port); });
    // Only bounds a hang; the attempt's own limit is half a second.
    const bool returned = check.wait_for(30s) == std::future_status::ready;
    peer.stop();  // lets a hanging check go, so that the test ends either way
    EXPECT_TRUE(returned) << "the health check hangs";
    EXPECT_EQ(check.get(), c.healthy);
  }
}

}  // namespace
}  // namespace brisel
