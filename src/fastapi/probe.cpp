#include <curl/curl.h>

#include <chrono>

#include "fastapi/backend.hpp"
#include "lib/targets.hpp"
#include "shell/log.hpp"
#include "shell/text.hpp"

namespace brisel {

namespace {

constexpr auto kPause = std::chrono::milliseconds(500);
constexpr auto kLimit = std::chrono::seconds(120);

size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

// Kills the child if it still runs, clears its record, and only then reaps it.
void discard(Child& child) {
  child.kill();
  (void)child.wait_ended();
  BACKEND_PID.forget_ended(static_cast<std::uint32_t>(child.pid()));
  child.reap();
}

}  // namespace

bool check_health() {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_easy_setopt(curl, CURLOPT_URL, kHealthUrl);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1");  // the backend is local, never behind a proxy
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  long status = 0;
  bool answered = curl_easy_perform(curl) == CURLE_OK;
  if (answered) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return answered && status >= 200 && status <= 299;
}

Status wait_for_health(std::unique_ptr<Child> child, Clock& clock, HealthCheck health) {
  if (child->pid() > 0) BACKEND_PID.store(static_cast<std::uint32_t>(child->pid()));
  log::info(target::kFastapi, "Waiting for backend to become ready...");
  const auto start = clock.now();
  for (;;) {
    if (clock.now() - start > kLimit) {
      log::warn(target::kFastapi, "Backend health check timed out after {}", duration_text(kLimit));
      discard(*child);
      return error("Backend failed to start within timeout");
    }
    auto status = child->try_status();
    if (!status) {
      discard(*child);
      return error("Error checking backend process: " + status.error());
    }
    if (status.value()) {
      discard(*child);  // already ended: nothing is signalled, the record is cleared before the reap
      return error("Backend process exited with status: " + status.value()->to_string());
    }
    if (health()) {
      log::info(target::kFastapi, "Backend is ready on port {}", kBackendPort);
      // The backend waiter: owns the process until it ends, then reaps it silently.
      std::shared_ptr<Child> owned(std::move(child));
      spawn_thread([owned] {
        (void)owned->wait_ended();
        BACKEND_PID.forget_ended(static_cast<std::uint32_t>(owned->pid()));
        owned->reap();
      });
      return {};
    }
    clock.sleep_for(kPause);
  }
}

}  // namespace brisel
