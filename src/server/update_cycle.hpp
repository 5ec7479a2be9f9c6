// The server's update passes: from the tray on request and every night at 03:00 local time.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "shell/app.hpp"
#include "shell/runtime.hpp"
#include "updater/update_guard.hpp"  // UPDATE_IN_FLIGHT: one update flow at a time, the page's too

namespace brisel {

inline constexpr int kRelaunchExitStatus = 75;

// Starts a pass in the background unless an update flow runs; `kind` is "tray" or "nightly".
void run_update_check(const AppHandle& app, const char* kind);

// Waits (at most 10 s, then SIGKILL) until the old backend's process group has ended, then exits with
// 75 under launchd (XPC_SERVICE_NAME is our identifier), else restarts through the shell.
void restart_after_update(const AppHandle& app);

// Starts the nightly thread (unless BRISEL_NO_AUTO_UPDATE=1); returns at once.
void start_auto_update_loop(const AppHandle& app);

// Seconds from `seconds_of_day` (local) to the next 03:00:00; exactly at 03:00:00 a whole day.
long seconds_until_nightly_check(long seconds_of_day);
// "7h05m": whole hours, then minutes with two digits.
std::string wait_text(long seconds);

// The nightly loop on a given clock; `start_pass` is called at each 03:00. Ends once SHUTTING_DOWN is set.
void run_nightly_loop(Clock& clock, const std::function<void()>& start_pass);

}  // namespace brisel
