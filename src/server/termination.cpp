#include "server/termination.hpp"

#include <chrono>
#include <csignal>

#include "fastapi/backend.hpp"
#include "lib/targets.hpp"
#include "server/supervised_child.hpp"
#include "shell/log.hpp"
#include "shell/runtime.hpp"

namespace brisel {

std::atomic<bool> SIGTERM_RECEIVED{false};

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void run_shutdown_sequence() {
  kill_caddy();
  kill_litestream();
  kill_backend();
}

void on_sigterm(int) { SIGTERM_RECEIVED.store(true); }

void install_sigterm_handler(const AppHandle& app) {
  std::signal(SIGTERM, on_sigterm);
  spawn_thread([app] {
    while (!SIGTERM_RECEIVED.load()) real_clock().sleep_for(std::chrono::milliseconds(300));
    log::info(target::kServer, "[server] SIGTERM received; shutting down children");
    run_shutdown_sequence();
    app.exit(0);
  });
}

void on_run_event(const AppHandle&, RunEvent event) {
  if (event == RunEvent::Exit) run_shutdown_sequence();
}

}  // namespace brisel
