// A recorded process id that is signalled at most once, and never after its process was reaped (the
// id may belong to someone else by then). Lock-free: an atomic id and a count of signals in flight.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace brisel {

class PidRecord {
 public:
  void store(std::uint32_t pid) { pid_.store(pid); }
  std::uint32_t load() const { return pid_.load(); }

  // Takes the id out of the record; when there was one, `send(pid)` runs while the process can not yet
  // be reaped. Returns the id taken, or 0.
  template <class Send>
  std::uint32_t take(Send&& send) {
    in_flight_.fetch_add(1);
    std::uint32_t pid = pid_.exchange(0);
    if (pid != 0) send(pid);
    in_flight_.fetch_sub(1);
    return pid;
  }

  // The owner saw `pid` end and has not reaped it yet: clear the record if it still names that process
  // and wait until no signal to it is on its way. Reaping is safe afterwards.
  void forget_ended(std::uint32_t pid) {
    std::uint32_t expected = pid;
    pid_.compare_exchange_strong(expected, 0);
    while (in_flight_.load() != 0) std::this_thread::yield();
  }

 private:
  std::atomic<std::uint32_t> pid_{0};
  std::atomic<int> in_flight_{0};
};

}  // namespace brisel
