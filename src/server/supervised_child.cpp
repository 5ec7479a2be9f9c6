#include "server/supervised_child.hpp"

#include <chrono>
#include <csignal>
#include <optional>

#include "lib/targets.hpp"
#include "shell/log.hpp"
#include "shell/text.hpp"

namespace brisel {

std::atomic<bool> SHUTTING_DOWN{false};
constinit StartGate START_GATE{SHUTTING_DOWN};
SupervisedChild CADDY{"caddy", {}, {false}};
SupervisedChild LITESTREAM{"litestream", {}, {false}};

namespace {
constexpr auto kRespawnDelay = std::chrono::seconds(5);
}

void SupervisedChild::signal_stop() {
  pid.take([this](std::uint32_t taken) {
    log::info(target::kServer, "[{}] stopping (PID: {})", name, taken);
    send_signal(static_cast<pid_t>(taken), SIGTERM);
  });
}

void SupervisedChild::stop() {
  START_GATE.close();  // sets SHUTTING_DOWN; a start already let through has recorded its id by now
  active.store(false);  // before the id is taken: a supervisor woken by the signal must see it
  signal_stop();
}

void SupervisedChild::supervise(const std::function<Command()>& make_command, Clock& clock) {
  for (;;) {
    if (!active.load()) return;
    Command command = make_command();
    command.kill_on_release = false;  // every path below waits for the process itself
    std::optional<Result<ChildProcess>> started;
    const bool let_through = START_GATE.pass([&] {
      log::info(target::kServer, "[{}] starting: {}", name, command.render());
      started.emplace(ChildProcess::spawn(command));
      if (started->ok()) pid.store(static_cast<std::uint32_t>(started->value().pid()));
    });
    if (!let_through) return;  // a stop has begun: nothing more is started
    if (!*started) {
      log::warn(target::kServer, "[{}] failed to spawn: {}; giving up", name, started->error());
      return;
    }
    ChildProcess& child = started->value();
    const auto child_pid = static_cast<std::uint32_t>(child.pid());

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
