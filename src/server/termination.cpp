#include "server/termination.hpp"

#include <signal.h>

#include "fastapi/backend.hpp"
#include "lib/targets.hpp"
#include "server/supervised_child.hpp"
#include "shell/log.hpp"
#include "shell/runtime.hpp"

namespace brisel {

std::atomic<bool> SIGTERM_RECEIVED{false};

namespace {

// Set once, before any thread starts, by block_termination_signals.
sigset_t g_termination_signals;

// SIGTERM always stops the program. SIGINT and SIGHUP do too, unless whoever started it asked for
// them to be ignored (nohup, a shell's background job): blocked, they would be queued anyway.
sigset_t termination_signals_to_take() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  for (int number : {SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, number);
  }
  return set;
}

const char* signal_name(int number) {
  switch (number) {
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "SIGTERM";
  }
}

// Blocks until one of the termination signals is pending and takes it.
int take_termination_signal() {
  for (;;) {
    int number = 0;
    if (::sigwait(&g_termination_signals, &number) == 0) return number;
  }
}

}  // namespace

void run_shutdown_sequence() {
  kill_caddy();
  kill_litestream();
  kill_backend();
}

void block_termination_signals() {
  g_termination_signals = termination_signals_to_take();
  ::pthread_sigmask(SIG_BLOCK, &g_termination_signals, nullptr);
  // Every log line goes to standard output: a closed reader must not end the program.
  ::signal(SIGPIPE, SIG_IGN);
}

void install_sigterm_handler(const AppHandle& app) {
  spawn_thread([app] {
    const int number = take_termination_signal();
    SIGTERM_RECEIVED.store(true);
    log::info(target::kServer, "[server] {} received; shutting down children", signal_name(number));
    run_shutdown_sequence();
    app.exit(0);
  });
}

void on_run_event(const AppHandle&, RunEvent event) {
  if (event == RunEvent::Exit) run_shutdown_sequence();
}

}  // namespace brisel
