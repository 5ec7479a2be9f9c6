// Lets starts of child processes through until a stop closes it, so that every child is either refused
// or recorded where the stop will find it. Reading a flag before spawning is not enough: a stop that
// falls between the test and the record would find nothing to signal.
//
// Lock-free: a start registers before it looks at the flag and leaves once it has recorded its process;
// the stop raises the flag, then waits until no start is registered. Every access is sequentially
// consistent, so at least one of the two sees the other.
#pragma once

#include <atomic>
#include <thread>

namespace brisel {

class StartGate {
 public:
  constexpr explicit StartGate(std::atomic<bool>& closed) : closed_(closed) {}

  // Runs `start` (start a process and record its id, nothing that blocks) unless the gate is closed.
  // Returns false when the start was refused.
  template <class Start>
  bool pass(Start&& start) {
    Registration registered(in_flight_);
    if (closed_.load()) return false;
    start();
    return true;
  }

  // Closes the gate for good; returns once every start it let through has recorded its process.
  void close() {
    closed_.store(true);
    while (in_flight_.load() != 0) std::this_thread::yield();
  }

 private:
  // Leaves on every path out of `pass`, an exception included, so a close never waits forever.
  struct Registration {
    std::atomic<int>& count;
    explicit Registration(std::atomic<int>& c) : count(c) { count.fetch_add(1); }
    ~Registration() { count.fetch_sub(1); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
  };

  std::atomic<bool>& closed_;
  std::atomic<int> in_flight_{0};
};

}  // namespace brisel
