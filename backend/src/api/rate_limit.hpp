// A sliding-window count of attempts per key (an address, a client), in memory: enough to stop one
// browser or script from sending a flood of sign-in mails.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace brisel::api {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  RateLimit(std::size_t attempts, Clock::duration window) : attempts_(attempts), window_(window) {}

  // Counts the attempt and says whether it is within the limit; refused attempts are not counted,
  // so a client that waits is let through again.
  bool allow(const std::string& key, Clock::time_point now);

 private:
  void forget_old(Clock::time_point now);

  std::mutex mutex_;
  std::size_t attempts_;
  Clock::duration window_;
  std::map<std::string, std::deque<Clock::time_point>> seen_;
  Clock::time_point last_sweep_{};
};

}  // namespace brisel::api
