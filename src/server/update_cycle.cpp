/*
 * Runs update passes in the background and replaces the running program after an install. The tray
 * and the nightly thread both enter through run_update_check, which takes the update guard;
 * run_pass then shows the progress in the tray while the updater works. After an install the
 * children are signalled, and restart_after_update waits for the old backend before it ends this
 * process or asks the shell to restart.
 */
#include "server/update_cycle.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "fastapi/backend.hpp"
#include "lib/targets.hpp"
#include "server/supervised_child.hpp"
#include "server/termination.hpp"
#include "server/tray.hpp"
#include "shell/log.hpp"
#include "shell/text.hpp"
#include "updater/update_command.hpp"

namespace brisel {

namespace {

constexpr long kNightlyAt = 3 * 3600;
constexpr long kDay = 24 * 3600;
// Upper bound for one nap of the nightly loop, so a shutdown is noticed within about a minute and
// not only at 03:00.
constexpr auto kLongestSleep = std::chrono::seconds(60);
constexpr auto kTitleShown = std::chrono::seconds(5);

// The guard is released when the pass returns or throws, and kept after an install.
void run_pass(const AppHandle& app, const std::string& kind, UpdateGuard& guard) {
  set_tray_title(app, "Recherche de mise à jour…");
  set_status_text(app, "Recherche de mise à jour…");
  auto outcome = run_update_routine(app);
  if (!outcome) {
    log::warn(target::kServer, "[updater] {}: check failed: {}", kind, outcome.error());
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    bool location = outcome.error().rfind(kLocationPrefix, 0) == 0;
    set_status_text(app, location ? "Server status: running — mise à jour impossible : droits insuffisants"
                                  : "Server status: running — échec de la vérification");
    if (auto state = app.try_state<TrayState>()) (void)app.set_tray_title(state->tray, std::nullopt);
    return;
  }
  // Success has two forms: an empty value means nothing was installed, a filled one names what
  // was.
  if (!outcome.value()) {
    log::info(target::kServer, "[updater] {}: up to date", kind);
    set_status_text(app, "Server status: running — à jour");
    set_tray_title(app, "À jour ✓");
    clear_tray_title_after(app, kTitleShown);
    return;
  }
  log::info(target::kServer, "[updater] {}: {} installed; restarting", kind, *outcome.value());
  set_tray_title(app, "Mise à jour installée — redémarrage…");
  // Done before the shutdown starts, so that no other update flow can begin while the children
  // stop and the program restarts.
  guard.keep_until_exit();
  run_shutdown_sequence();
  restart_after_update(app);
}

}  // namespace

void run_update_check(const AppHandle& app, const char* kind) {
  auto guard = UpdateGuard::try_take();
  if (!guard) {
    log::info(target::kServer, "[updater] {} check skipped — another update flow is in flight", kind);
    return;
  }
  // Shared: the task's callable must be copyable.
  auto held = std::make_shared<UpdateGuard>(std::move(*guard));
  spawn_task([app, kind = std::string(kind), held] { run_pass(app, kind, *held); });
}

void restart_after_update(const AppHandle& app) {
  // The new instance starts its backend at once, so the old backend's whole group must have let go of
  // the port first. A group that outlasts its SIGTERM by 10 s is killed.
  constexpr auto kOldBackendWait = std::chrono::seconds(10);
  constexpr auto kKilledBackendWait = std::chrono::seconds(2);
  if (!wait_for_backend_group_end(kOldBackendWait)) {
    log::warn(target::kServer, "[updater] old backend still running after {}; sending SIGKILL to its process group",
              duration_text(kOldBackendWait));
    kill_backend_group();
    (void)wait_for_backend_group_end(kKilledBackendWait);
  }
  const char* service = std::getenv("XPC_SERVICE_NAME");
  if (service && is_valid_utf8(service) && app.config().identifier == service) {
    log::info(target::kServer, "[updater] exiting with code {} so launchd relaunches the new version",
              kRelaunchExitStatus);
    // _exit runs no destructors, so the log file is closed by hand.
    log::close_file();
    _exit(kRelaunchExitStatus);
  }
  app.restart();
}

long seconds_until_nightly_check(long seconds_of_day) {
  // At 01:00 (3600) the wait is 10800 - 3600 = 7200 s; at 23:00 (82800) it is 86400 + 10800 -
  // 82800 = 14400 s. The whole day at exactly 03:00 avoids a wait of zero, which would start a
  // second pass at once.
  return seconds_of_day < kNightlyAt ? kNightlyAt - seconds_of_day : kDay + kNightlyAt - seconds_of_day;
}

// Leftover seconds are dropped: 25559 s gives 7h05m.
std::string wait_text(long seconds) { return fmt::format("{}h{:02}m", seconds / 3600, (seconds % 3600) / 60); }

void run_nightly_loop(Clock& clock, const std::function<void()>& start_pass) {
  for (;;) {
    long wait = seconds_until_nightly_check(clock.local_seconds_of_day());
    log::info(target::kServer, "[auto-update] next check in {}", wait_text(wait));
    // Measured on the monotonic clock: a change of daylight-saving time shifts the check by the change.
    const auto deadline = clock.now() + std::chrono::seconds(wait);
    while (clock.now() < deadline) {
      if (SHUTTING_DOWN.load(std::memory_order_acquire)) return;
      clock.sleep_for(std::min<std::chrono::nanoseconds>(deadline - clock.now(), kLongestSleep));
    }
    // The stop may have come during the last nap, after the check inside the loop.
    if (SHUTTING_DOWN.load(std::memory_order_acquire)) return;
    start_pass();
  }
}

void start_auto_update_loop(const AppHandle& app) {
  const char* off = std::getenv("BRISEL_NO_AUTO_UPDATE");
  // Only the exact value 1 turns the check off; 0 or true leaves it on.
  if (off && std::string_view(off) == "1") {
    log::info(target::kServer, "[auto-update] BRISEL_NO_AUTO_UPDATE=1; nightly check disabled");
    return;
  }
  // The inner reference is to the thread's own copy of app, which lives as long as the loop runs.
  spawn_thread([app] { run_nightly_loop(real_clock(), [&app] { run_update_check(app, "nightly"); }); });
}

}  // namespace brisel
