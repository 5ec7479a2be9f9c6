#include "server/supervised_child.hpp"

#include <csignal>
#include <chrono>

#include "lib/targets.hpp"
#include "shell/log.hpp"
#include "shell/text.hpp"

namespace brisel {

std::atomic<bool> SHUTTING_DOWN{false};
SupervisedChild CADDY{"caddy", {}, {false}};
SupervisedChild LITESTREAM{"litestream", {}, {false}};

namespace {
constexpr auto kRespawnDelay = std::chrono::seconds(5);
}

void SupervisedChild::signal_stop() {
  pid.take([this](std::uint32_t taken) {
    log::info(target::kServer, "[{}] stopping (PID: {})", name, taken);
    ::kill(static_cast<pid_t>(taken), SIGTERM);
  });
}

void SupervisedChild::stop() {
  SHUTTING_DOWN.store(true);
  active.store(false);  // before the id is taken: a supervisor woken by the signal must see it
  signal_stop();
}

void SupervisedChild::supervise(const std::function<Command()>& make_command, Clock& clock) {
  for (;;) {
    if (!active.load()) return;
    Command command = make_command();
    command.kill_on_release = false;  // every path below waits for the process itself
    log::info(target::kServer, "[{}] starting: {}", name, command.render());
    auto started = ChildProcess::spawn(command);
    if (!started) {
      log::warn(target::kServer, "[{}] failed to spawn: {}; giving up", name, started.error());
      return;
    }
    ChildProcess& child = started.value();
    const auto child_pid = static_cast<std::uint32_t>(child.pid());
    pid.store(child_pid);
    // A stop between the start and the store above found no id: stop the new process ourselves.
    if (!active.load()) signal_stop();

    auto ended = child.wait_ended();
    pid.forget_ended(child_pid);  // nobody may signal this id once it is reaped
    child.reap();

    if (!active.load()) return;
    if (!ended) {
      log::warn(target::kServer, "[{}] wait failed: {}; giving up", name, ended.error());
      return;
    }
    if (ended.value().success()) {
      log::info(target::kServer, "[{}] exited cleanly; not respawning", name);
      return;
    }
    log::warn(target::kServer, "[{}] exited with {}; respawning in {}", name, ended.value().to_string(),
              duration_text(kRespawnDelay));
    clock.sleep_for(kRespawnDelay);
  }
}

void kill_caddy() { CADDY.stop(); }
void kill_litestream() { LITESTREAM.stop(); }

}  // namespace brisel
