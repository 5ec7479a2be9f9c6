/*
 * Launches the backend process and signals it to stop. A compile-time switch picks the bundled
 * server or uvicorn from a Python venv; both forms fill a Command with its own process group and
 * the shared environment, then go through spawn_and_wait. That step records the process id under
 * START_GATE and blocks until the health wait succeeds or fails. kill_backend works from that
 * record alone.
 */
#include <sys/stat.h>

#include <csignal>
#include <optional>
#include <system_error>

#include "fastapi/backend.hpp"
#include "lib/targets.hpp"
#include "server/services.hpp"
#include "server/supervised_child.hpp"
#include "shell/log.hpp"
#include "shell/text.hpp"

namespace brisel {

PidRecord BACKEND_PID;

namespace {

Status spawn_and_wait(const Command& command, const char* failure) {
  // Started and recorded in one step with respect to a stop: the stop either refuses this start or
  // finds the backend in BACKEND_PID.
  std::optional<Result<ChildProcess>> child;
  // A refused start leaves `child` empty, so this result has to be tested before `child` is
  // dereferenced below.
  const bool let_through = START_GATE.pass([&] {
    child.emplace(ChildProcess::spawn(command));
    if (child->ok()) {
      BACKEND_PID.store(static_cast<std::uint32_t>(child->value().pid()));
      BACKEND_GROUP.store(static_cast<std::uint32_t>(child->value().pid()));  // it leads its own group
    }
  });
  if (!let_through) return error("Not started: the program is stopping");
  if (!*child) return error(std::string(failure) + child->error());
  // Ownership moves to the heap because a healthy backend is handed on to a waiter thread that
  // outlives this call.
  return wait_for_health(std::make_unique<ChildProcess>(std::move(child->value())));
}

#ifndef BRISEL_DEV_BUILD
Status start_release(const AppHandle& app) {
  auto resources = app.resource_dir();
  if (!resources) return error("Failed to get resource dir: " + resources.error());
  auto executable = resources.value() / "brisel-server" / "brisel-server";
  struct stat st {};
  if (::stat(executable.c_str(), &st) != 0) return error("Bundled server binary not found at: " + executable.string());
  ::chmod(executable.c_str(), 0755);
  log::info(target::kFastapi, "Starting bundled server: {}", in_quotes(executable));
  Command command;
  command.program = executable;
  // kill_backend signals the negated id, which reaches the backend only if it leads a group of its
  // own.
  command.own_process_group = true;
  apply_server_variant_env(command, resources.value());
  return spawn_and_wait(command, "Failed to spawn server: ");
}
#else
Status start_development() {
  // A server that already answers is used as it is: nothing is recorded, so kill_backend finds id
  // 0 and leaves it running.
  if (check_health()) {
    log::info(target::kFastapi, "FastAPI already running on port {}", kBackendPort);
    return {};
  }
  log::info(target::kFastapi, "FastAPI not running, will start it...");
  return start_from_venv();
}
#endif

}  // namespace

Status start_backend(const AppHandle& app) {
#ifdef BRISEL_DEV_BUILD
  (void)app;
  return start_development();
#else
  return start_release(app);
#endif
}

Status start_from_venv() {
  auto venv = find_python();
  if (!venv) return error("Could not find Python venv. Expected .venv/bin/python at the project root.");
  log::info(target::kFastapi, "Starting FastAPI with Python: {} (project root: {})", in_quotes(venv->interpreter),
            in_quotes(venv->project_root));
  Command command;
  command.program = venv->interpreter;
  // The port is spelled out as text and has to equal kBackendPort, which the health probe connects
  // to.
  command.args = {"-m", "uvicorn", "brisel.api:create_app", "--factory", "--host", kBackendHost, "--port", "8741"};
  auto src = (venv->project_root / "src").string();
  // The relative fallback "src" still resolves, since the working folder is set to the project
  // root below.
  command.env.emplace_back("PYTHONPATH", is_valid_utf8(src) ? src : "src");
  command.cwd = venv->project_root;
  command.own_process_group = true;
  apply_server_variant_env(command, std::nullopt);
  return spawn_and_wait(command, "Failed to spawn FastAPI process: ");
}

// Appends to command.env and never stops a start: problems are only logged. Without a resource
// folder, as in the venv form, only the first three variables are set.
void apply_server_variant_env(Command& command, const std::optional<std::filesystem::path>& resource_dir) {
  auto data_dir = server_data_dir();
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec)
    log::warn(target::kFastapi, "Failed to create server data dir {}: {}", in_quotes(data_dir), os_error_text(ec.value()));
  command.env.emplace_back("BRISEL_WEB_MODE", "1");
  command.env.emplace_back("BRISEL_HOST", kBackendHost);
  command.env.emplace_back("BRISEL_DATA_DIR", data_dir.string());
  if (!resource_dir) return;
  // The backend tells setup whether backups can run: only with a Litestream in the bundle.
  auto litestream = *resource_dir / "litestream" / "litestream";
  if (::access(litestream.c_str(), F_OK) == 0) command.env.emplace_back("BRISEL_LITESTREAM", litestream.string());
  auto static_dir = *resource_dir / "static";
  struct stat st {};
  // Tests for index.html rather than the folder, so a static folder without its entry page does
  // not count.
  if (::stat((static_dir / "index.html").c_str(), &st) == 0)
    command.env.emplace_back("BRISEL_STATIC_DIR", static_dir.string());
  else
    log::warn(target::kFastapi, "Server variant: no bundled SPA at {}; BRISEL_STATIC_DIR not set", in_quotes(static_dir));
}

void kill_backend() {
  // The take swaps the id for 0, so a second call sends nothing. With id 4321 recorded, the signal
  // goes to group -4321. BACKEND_GROUP stays set, so the group's end can still be waited for.
  BACKEND_PID.take([](std::uint32_t pid) {
    log::info(target::kFastapi, "Stopping backend (PID: {})", pid);
    ::kill(-static_cast<pid_t>(pid), SIGTERM);  // the whole group: whatever the backend started goes too
  });
}

}  // namespace brisel
