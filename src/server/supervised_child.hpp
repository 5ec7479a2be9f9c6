// An outside program kept running by a thread of its own: restarted 5 s after every unsuccessful end,
// given up on a clean end or an error, and stopped with one SIGTERM.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <string>

#include "lib/pid_record.hpp"
#include "lib/start_gate.hpp"
#include "shell/process.hpp"
#include "shell/runtime.hpp"

namespace brisel {

// Set by every stop; never cleared. The configuration watcher and the nightly thread end on it.
extern std::atomic<bool> SHUTTING_DOWN;
// Every start of Caddy, Litestream and the backend goes through this gate; the first stop closes it
// (raising SHUTTING_DOWN), so nothing is started once the shutdown sequence has begun.
extern StartGate START_GATE;

struct SupervisedChild {
  const char* name;
  PidRecord pid;
  std::atomic<bool> active{false};
  // How stop sends its SIGTERM; tests count through it.
  int (*send_signal)(pid_t, int) = ::kill;

  // Runs on its own detached thread until supervision ends. `make_command` builds a fresh command for
  // every start.
  void supervise(const std::function<Command()>& make_command, Clock& clock = real_clock());
  // Closes START_GATE, switches supervision off and sends SIGTERM to the running instance, if any.
  void stop();

 private:
  void signal_stop();
};

extern SupervisedChild CADDY;
extern SupervisedChild LITESTREAM;

void kill_caddy();
void kill_litestream();

}  // namespace brisel
