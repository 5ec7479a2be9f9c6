// The backend's process group after its leader: whatever the backend started in it may hold the
// port after the leader is gone, so an update relaunch waits for the whole group.
#include <signal.h>

#include <algorithm>

#include "fastapi/backend.hpp"

namespace brisel {

std::atomic<std::uint32_t> BACKEND_GROUP{0};

namespace {

constexpr auto kGroupPoll = std::chrono::milliseconds(50);

}  // namespace

void forget_backend_group_when_gone(const Child& leader, Clock& clock) {
  // Watched without a break from the leader's reap on: once the group is empty its id may be given to
  // another process, so the record must be cleared before anyone could signal through it.
  while (leader.group_running()) clock.sleep_for(kGroupPoll);
  auto expected = static_cast<std::uint32_t>(leader.pid());
  BACKEND_GROUP.compare_exchange_strong(expected, 0);
}

bool wait_for_backend_group_end(std::chrono::nanoseconds limit, Clock& clock) {
  const auto deadline = clock.now() + limit;
  while (BACKEND_GROUP.load() != 0) {
    const auto now = clock.now();
    if (now >= deadline) return false;
    clock.sleep_for(std::min<std::chrono::nanoseconds>(kGroupPoll, deadline - now));
  }
  return true;
}

void kill_backend_group() {
  // Still recorded: its leader is not reaped yet, or a live member was seen at the last poll; either
  // way the id is still the group's.
  if (auto pgid = BACKEND_GROUP.load()) ::kill(-static_cast<pid_t>(pgid), SIGKILL);
}

}  // namespace brisel
