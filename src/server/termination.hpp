// Stopping the children: the shutdown sequence, the termination signals, and the shell's Exit event.
#pragma once

#include <atomic>

#include "shell/app.hpp"

namespace brisel {

// Set once the termination watcher has taken SIGTERM, SIGINT or SIGHUP; never cleared.
extern std::atomic<bool> SIGTERM_RECEIVED;

// kill_caddy, kill_litestream, kill_backend: one SIGTERM each, no waiting.
void run_shutdown_sequence();

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and ignores SIGPIPE. Called before the first
// thread starts, so that every thread inherits the mask and the termination watcher alone takes them.
void block_termination_signals();

// Launches the termination watcher: it waits for the first of SIGTERM, SIGINT or SIGHUP, logs it, runs
// the shutdown sequence once and asks the shell to exit with status 0. Later signals stay blocked.
void install_sigterm_handler(const AppHandle& app);

void on_run_event(const AppHandle& app, RunEvent event);

}  // namespace brisel
