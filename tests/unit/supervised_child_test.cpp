#include <gtest/gtest.h>

#include <signal.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "fakes.hpp"
#include "server/supervised_child.hpp"

namespace brisel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeClock;

Command shell(const std::string& script) {
  Command command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  return command;
}

// A child that writes down its start and every SIGTERM it receives, in files of a folder of its own.
// After the first SIGTERM it stays 0.2 s more, so that a second one would be written down too; left
// alone it ends after about 5 s (status 3), so that a child nobody signals shows as such instead of
// hanging the test.
class RecordingChild {
 public:
  RecordingChild() {
    std::string pattern = (fs::temp_directory_path() / "brisel-child-XXXXXX").string();
    if (::mkdtemp(pattern.data())) dir_ = pattern;
  }
  ~RecordingChild() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string script() const {
    const std::string starts = (dir_ / "starts").string(), signals = (dir_ / "signals").string();
    // The trap comes first: a start that is written down can no longer die of a SIGTERM unrecorded.
    return "trap 'echo TERM >> \"" + signals + "\"' TERM; echo $$ >> '" + starts + "'; n=0; " +
           "while [ $n -lt 100 ]; do if [ -s '" + signals + "' ]; then sleep 0.2; exit 7; fi; " +
           "sleep 0.05; n=$((n+1)); done; exit 3";
  }
  int starts() const { return lines("starts"); }
  int sigterms() const { return lines("signals"); }

 private:
  int lines(const char* name) const {
    std::ifstream in(dir_ / name);
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  }
  fs::path dir_;
};

// Every SIGTERM a stop sends, counted as it is sent: two signals that reach a process at once merge
// into one, so the process alone cannot tell a double signal.
std::atomic<int> g_sigterms_sent{0};
int counting_kill(pid_t pid, int number) {
  if (number == SIGTERM) g_sigterms_sent.fetch_add(1);
  return ::kill(pid, number);
}

struct Supervision {
  SupervisedChild child{"test", {}, {false}, counting_kill};
  FakeClock clock;
  int starts = 0;

  void run(const std::string& script) {
    child.active.store(true);
    child.supervise([&] { ++starts; return shell(script); }, clock);
  }
};

// Every stop closes the process-wide start gate; each test starts with it open, as a fresh program.
class SupervisedChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SHUTTING_DOWN.store(false);
    g_sigterms_sent.store(0);
  }
  void TearDown() override { SHUTTING_DOWN.store(false); }
};

TEST_F(SupervisedChildTest, ACleanExitIsNotRespawnedAndStaysActive) {
  Supervision s;
  s.run("exit 0");
  EXPECT_EQ(s.starts, 1);
  EXPECT_TRUE(s.child.active.load());
  EXPECT_EQ(s.child.pid.load(), 0u);
  EXPECT_TRUE(s.clock.sleeps.empty());
}

TEST_F(SupervisedChildTest, UnsuccessfulEndsAreRespawnedAfterFiveSeconds) {
  for (const char* script : {"exit 1", "kill -9 $$"}) {  // a failure code, or killed from outside
    SHUTTING_DOWN.store(false);  // the stop of the case before closed the start gate
    Supervision s;
    s.clock.on_sleep = [&] {
      if (s.clock.sleeps.size() == 3) s.child.stop();  // a stop during the third pause
    };
    s.run(script);
    EXPECT_EQ(s.starts, 3) << script;
    EXPECT_EQ(s.clock.sleeps, (std::vector<std::chrono::nanoseconds>{5s, 5s, 5s})) << script;
    EXPECT_FALSE(s.child.active.load());
    EXPECT_EQ(g_sigterms_sent.load(), 0) << script << ": nothing runs during the pause";
  }
}

TEST_F(SupervisedChildTest, AProgramThatCannotStartEndsSupervision) {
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

TEST_F(SupervisedChildTest, StopSignalsTheRunningProcessOnceHoweverManyCallersStopIt) {
  Supervision s;
  RecordingChild recorder;
  std::thread supervisor([&] { s.run(recorder.script()); });
  while (recorder.starts() == 0) std::this_thread::sleep_for(10ms);
  std::vector<std::thread> stoppers;
  for (int i = 0; i < 4; ++i) stoppers.emplace_back([&] { s.child.stop(); });
  for (auto& stopper : stoppers) stopper.join();
  s.child.stop();  // nothing left to signal
  supervisor.join();  // the supervisor has seen the end: anything sent was received by now
  EXPECT_EQ(recorder.starts(), 1);
  EXPECT_EQ(g_sigterms_sent.load(), 1);
  EXPECT_EQ(recorder.sigterms(), 1);
  EXPECT_EQ(s.child.pid.load(), 0u);
  EXPECT_FALSE(s.child.active.load());
  EXPECT_TRUE(SHUTTING_DOWN.load());
}

TEST_F(SupervisedChildTest, AStopRacingAStartEitherRefusesItOrSignalsTheNewProcessOnce) {
  int refused = 0;
  for (int round = 0; round < 20; ++round) {
    SHUTTING_DOWN.store(false);
    g_sigterms_sent.store(0);
    Supervision s;
    RecordingChild recorder;
    std::thread supervisor([&] { s.run(recorder.script()); });
    std::this_thread::sleep_for(std::chrono::microseconds(500 * round));  // before, in or after the start
    s.child.stop();
    supervisor.join();
    ASSERT_LE(recorder.starts(), 1) << "round " << round;
    if (recorder.starts() == 0) {  // refused, or signalled before its shell could write anything
      ++refused;
      EXPECT_LE(g_sigterms_sent.load(), 1) << "round " << round;
      continue;
    }
    EXPECT_EQ(g_sigterms_sent.load(), 1) << "round " << round;
    EXPECT_EQ(recorder.sigterms(), 1) << "round " << round << ": a process started beside the stop";
    EXPECT_EQ(s.clock.sleeps.size(), 0u) << "round " << round << ": nothing is started again";
  }
  EXPECT_LT(refused, 20) << "no round started a process: the race was never run";
}

TEST_F(SupervisedChildTest, StopBeforeAnythingRanSignalsNothing) {
  SupervisedChild idle{"idle", {}, {false}, counting_kill};
  idle.stop();
  EXPECT_FALSE(idle.active.load());
  EXPECT_TRUE(SHUTTING_DOWN.load());
  EXPECT_EQ(g_sigterms_sent.load(), 0);
  Supervision s;  // inactive: supervise returns at once
  s.child.supervise([&] { ++s.starts; return shell("exit 0"); }, s.clock);
  EXPECT_EQ(s.starts, 0);
}

TEST_F(SupervisedChildTest, NothingStartsOnceAnyStopHasBegun) {
  SupervisedChild other{"other", {}, {false}};
  other.stop();  // the shutdown sequence stops Caddy first: Litestream must not start after it
  Supervision s;
  RecordingChild recorder;
  s.run(recorder.script());  // active, but refused at the gate: returns at once
  EXPECT_EQ(recorder.starts(), 0);
  EXPECT_EQ(s.child.pid.load(), 0u);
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
