#include "server/update_cycle.hpp"

namespace brisel {

std::atomic<bool> UPDATE_IN_FLIGHT{false};

// The update passes arrive with the self-updater; until then a check request changes nothing.
void run_update_check(const AppHandle&, const char*) {}

void start_auto_update_loop(const AppHandle&) {}

}  // namespace brisel
