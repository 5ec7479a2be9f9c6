// Stopping the children: the shutdown sequence, SIGTERM, and the shell's Exit event.
#pragma once

#include <atomic>

#include "shell/app.hpp"

namespace brisel {

extern std::atomic<bool> SIGTERM_RECEIVED;

// kill_caddy, kill_litestream, kill_backend: one SIGTERM each, no waiting.
void run_shutdown_sequence();

void on_sigterm(int signal_number);
// Installs the handler and launches the termination watcher (a 300 ms poll of SIGTERM_RECEIVED).
void install_sigterm_handler(const AppHandle& app);

void on_run_event(const AppHandle& app, RunEvent event);

}  // namespace brisel
