// Starting the backend (release or development form), its readiness probe, and stopping it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/pid_record.hpp"
#include "shell/app.hpp"
#include "shell/process.hpp"
#include "shell/runtime.hpp"

namespace brisel {

inline constexpr const char* kBackendHost = "127.0.0.1";
inline constexpr unsigned short kBackendPort = 8741;
inline constexpr const char* kHealthUrl = "http://127.0.0.1:8741/health";

// The started backend; 0 when none is recorded. Written by the launcher as it starts the backend (through
// START_GATE), taken out by kill_backend.
extern PidRecord BACKEND_PID;
// The backend's process group, from its start until no live process of it is left (0 then, and when
// no backend was started). Lets an update relaunch wait until the old backend has let go of the port.
extern std::atomic<std::uint32_t> BACKEND_GROUP;

Status start_backend(const AppHandle& app);
Status start_from_venv();

struct PythonVenv {
  std::filesystem::path interpreter;
  std::filesystem::path project_root;
};
std::optional<PythonVenv> find_python();
// The search itself, against a given working folder and a test for existence.
std::optional<PythonVenv> find_python_from(const std::filesystem::path& cwd,
                                           const std::function<bool(const std::filesystem::path&)>& exists);

void apply_server_variant_env(Command& command, const std::optional<std::filesystem::path>& resource_dir);

// SIGTERM to the recorded backend's process group, once.
void kill_backend();

// After the backend's leader was reaped: waits until the rest of its group has gone too, then clears
// BACKEND_GROUP.
void forget_backend_group_when_gone(const Child& leader, Clock& clock);
// Waits, at most `limit`, until no process of the backend's group is left; true when none is.
bool wait_for_backend_group_end(std::chrono::nanoseconds limit, Clock& clock = real_clock());
// SIGKILL to the backend's group if it is still there.
void kill_backend_group();

// One GET of /health: true for any 2xx answer. Bounded: 250 ms to connect, then 250 ms for the
// status line, however its bytes trickle in.
bool check_health();
// The same request to 127.0.0.1:`port`.
bool check_health_at(unsigned short port);
// Reads the status line of an answer: true for 2xx.
bool health_status_ok(std::string_view answer);

using HealthCheck = std::function<bool()>;
// Polls until the backend is healthy, has ended, or 120 s have passed. Giving up kills the backend's
// whole process group (unless a stop has signalled it already) and waits until the group has gone.
Status wait_for_health(std::unique_ptr<Child> child, Clock& clock = real_clock(), HealthCheck health = check_health);

// The backend task: start, then the follow-ups that depend on a ready backend.
void run_backend_task(const AppHandle& app);

}  // namespace brisel
