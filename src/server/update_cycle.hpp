// The server's update passes: from the tray on request and every night at 03:00.
#pragma once

#include <atomic>

#include "shell/app.hpp"

namespace brisel {

// True while a server update pass runs; keeps tray and nightly passes apart.
extern std::atomic<bool> UPDATE_IN_FLIGHT;

// Starts a pass in the background unless one runs; `kind` is "tray" or "nightly".
void run_update_check(const AppHandle& app, const char* kind);

// Starts the nightly thread (unless BRISEL_NO_AUTO_UPDATE=1); returns at once.
void start_auto_update_loop(const AppHandle& app);

}  // namespace brisel
