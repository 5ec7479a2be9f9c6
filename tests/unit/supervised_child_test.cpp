#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fakes.hpp"
#include "server/supervised_child.hpp"

namespace brisel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

Command shell(const std::string& script) {
  Command command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  return command;
}

struct Supervision {
  SupervisedChild child{"test", {}, {false}};
  FakeClock clock;
  int starts = 0;

  void run(const std::string& script) {
    child.active.store(true);
    child.supervise([&] { ++starts; return shell(script); }, clock);
  }
};

TEST(SupervisedChild, ACleanExitIsNotRespawnedAndStaysActive) {
  Supervision s;
  s.run("exit 0");
  EXPECT_EQ(s.starts, 1);
  EXPECT_TRUE(s.child.active.load());
  EXPECT_EQ(s.child.pid.load(), 0u);
  EXPECT_TRUE(s.clock.sleeps.empty());
}

TEST(SupervisedChild, UnsuccessfulEndsAreRespawnedAfterFiveSeconds) {
  for (const char* script : {"exit 1", "kill -9 $$"}) {  // a failure code, or killed from outside
    Supervision s;
    s.clock.on_sleep = [&] {
      if (s.clock.sleeps.size() == 3) s.child.stop();  // a stop during the third pause
    };
    s.run(script);
    EXPECT_EQ(s.starts, 3) << script;
    EXPECT_EQ(s.clock.sleeps, (std::vector<std::chrono::nanoseconds>{5s, 5s, 5s})) << script;
    EXPECT_FALSE(s.child.active.load());
  }
}

TEST(SupervisedChild, AProgramThatCannotStartEndsSupervision) {
  Supervision s;
  s.child.active.store(true);
  s.child.supervise([&] {
    ++s.starts;
    Command missing;
    missing.program = "/nonexistent/program";
    return missing;
  }, s.clock);
  EXPECT_EQ(s.starts, 1);
  EXPECT_TRUE(s.child.active.load());
}

TEST(SupervisedChild, StopSignalsTheRunningProcessOnceAndEndsSupervision) {
  Supervision s;
  std::thread supervisor([&] { s.run("trap 'exit 7' TERM; while :; do sleep 0.05; done"); });
  while (s.child.pid.load() == 0) std::this_thread::sleep_for(10ms);
  s.child.stop();
  s.child.stop();  // nothing left to signal
  supervisor.join();
  EXPECT_EQ(s.starts, 1);
  EXPECT_FALSE(s.child.active.load());
  EXPECT_TRUE(SHUTTING_DOWN.load());
}

TEST(SupervisedChild, StopBeforeAnythingRanSignalsNothing) {
  SupervisedChild idle{"idle", {}, {false}};
  idle.stop();
  EXPECT_FALSE(idle.active.load());
  EXPECT_TRUE(SHUTTING_DOWN.load());
  Supervision s;  // inactive: supervise returns at once
  s.child.supervise([&] { ++s.starts; return shell("exit 0"); }, s.clock);
  EXPECT_EQ(s.starts, 0);
}

TEST(PidRecord, ConcurrentTakersSignalAtMostOnce) {
  for (int round = 0; round < 200; ++round) {
    PidRecord record;
    record.store(12345);
    std::atomic<int> sent{0};
    std::vector<std::thread> takers;
    for (int i = 0; i < 4; ++i) takers.emplace_back([&] { record.take([&](std::uint32_t) { ++sent; }); });
    for (auto& t : takers) t.join();
    EXPECT_EQ(sent.load(), 1);
  }
}

TEST(PidRecord, AnEndedProcessIsForgottenBeforeItCanBeReaped) {
  PidRecord record;
  record.store(77);
  record.forget_ended(77);
  int sent = 0;
  record.take([&](std::uint32_t) { ++sent; });
  EXPECT_EQ(sent, 0);
  record.store(78);
  record.forget_ended(77);  // another process is recorded now: it stays
  EXPECT_EQ(record.load(), 78u);
}

}  // namespace
}  // namespace brisel
