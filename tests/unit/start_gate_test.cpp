#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "lib/start_gate.hpp"

namespace brisel {
namespace {

TEST(StartGate, NothingIsRecordedOnceCloseHasReturned) {
  // A starter keeps starting while the gate is closed under it, round after round (the flag is lowered
  // again between rounds). Whatever got through must have recorded its start by the time close
  // returns; a start recorded later is one a stop never sees.
  std::atomic<bool> closed{false};
  StartGate gate(closed);
  std::atomic<long> recorded{0}, attempts{0};
  std::atomic<bool> done{false};
  std::thread starter([&] {
    while (!done.load()) {
      (void)gate.pass([&] { recorded.fetch_add(1); });
      attempts.fetch_add(1);
    }
  });
  for (int round = 0; round < 500; ++round) {
    closed.store(false);
    const long before = recorded.load();
    while (recorded.load() == before) std::this_thread::yield();
    gate.close();
    const long seen_at_close = recorded.load();
    const long attempted = attempts.load();
    while (attempts.load() < attempted + 2) std::this_thread::yield();  // the attempt in flight has ended
    if (recorded.load() != seen_at_close) {
      ADD_FAILURE() << "round " << round << ": a start was recorded after close returned";
      break;
    }
  }
  done.store(true);
  starter.join();
}

TEST(StartGate, CloseWaitsUntilAStartInFlightHasRecorded) {
  std::atomic<bool> closed{false};
  StartGate gate(closed);
  std::atomic<bool> entered{false}, release{false}, recorded{false}, close_returned{false};
  std::thread starter([&] {
    EXPECT_TRUE(gate.pass([&] {
      entered.store(true);
      while (!release.load()) std::this_thread::yield();  // a slow spawn
      recorded.store(true);
    }));
  });
  while (!entered.load()) std::this_thread::yield();
  bool recorded_at_close = false;
  std::thread closer([&] {
    gate.close();
    recorded_at_close = recorded.load();
    close_returned.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(close_returned.load()) << "close returned while a start was still in flight";
  release.store(true);
  starter.join();
  closer.join();
  EXPECT_TRUE(recorded_at_close);
}

TEST(StartGate, AClosedGateRefusesAndAThrowingStartDoesNotHoldItOpen) {
  std::atomic<bool> closed{false};
  StartGate gate(closed);
  EXPECT_THROW(gate.pass([] { throw std::runtime_error("spawn failed"); }), std::runtime_error);
  gate.close();  // returns: the failed start is no longer registered
  int runs = 0;
  EXPECT_FALSE(gate.pass([&] { ++runs; }));
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace brisel
