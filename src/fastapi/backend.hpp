// Starting the backend (release or development form), its readiness probe, and stopping it.
#pragma once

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

// The started backend; 0 when none is recorded. Written by the probe, taken out by kill_backend.
extern PidRecord BACKEND_PID;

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

// One GET of /health: true for any 2xx answer.
bool check_health();
// Reads the status line of an answer: true for 2xx.
bool health_status_ok(std::string_view answer);

using HealthCheck = std::function<bool()>;
// Polls until the backend is healthy, has ended, or 120 s have passed.
Status wait_for_health(std::unique_ptr<Child> child, Clock& clock = real_clock(), HealthCheck health = check_health);

// The backend task: start, then the follow-ups that depend on a ready backend.
void run_backend_task(const AppHandle& app);

}  // namespace brisel
