/*
 * One atomic exchange decides which flow gets the flag, and only a guard still holding it clears
 * it.
 */
#include "updater/update_guard.hpp"

namespace brisel {

std::atomic<bool> UPDATE_IN_FLIGHT{false};

std::optional<UpdateGuard> UpdateGuard::try_take() {
  if (UPDATE_IN_FLIGHT.exchange(true)) return std::nullopt;  // sequentially consistent
  return UpdateGuard();
}

UpdateGuard::~UpdateGuard() {
  if (held_) UPDATE_IN_FLIGHT.store(false, std::memory_order_release);
}

}  // namespace brisel
