#include "api/rate_limit.hpp"

namespace brisel::api {

bool RateLimit::allow(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (now - last_sweep_ > window_) forget_old(now);
  auto& times = seen_[key];
  while (!times.empty() && now - times.front() >= window_) times.pop_front();
  if (times.size() >= attempts_) return false;
  times.push_back(now);
  return true;
}

// Keys with no attempt inside the window go, so that many addresses tried once do not pile up.
void RateLimit::forget_old(Clock::time_point now) {
  last_sweep_ = now;
  for (auto it = seen_.begin(); it != seen_.end();) {
    if (it->second.empty() || now - it->second.back() >= window_) {
      it = seen_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace brisel::api
