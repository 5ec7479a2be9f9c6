#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "fastapi/backend.hpp"
#include "lib/targets.hpp"
#include "shell/log.hpp"
#include "shell/text.hpp"

namespace brisel {

namespace {

constexpr auto kPause = std::chrono::milliseconds(500);
constexpr auto kLimit = std::chrono::seconds(120);

// Kills the child if it still runs, clears its record, and only then reaps it.
void discard(Child& child) {
  child.kill();
  (void)child.wait_ended();
  BACKEND_PID.forget_ended(static_cast<std::uint32_t>(child.pid()));
  child.reap();
}

}  // namespace

// One plain HTTP/1.1 request over loopback; only the status line matters. Kept free of an HTTP
// library so that an idle program maps none (the updater loads its client when it first needs it).
bool check_health() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kBackendPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request =
        "GET /health HTTP/1.1\r\nHost: 127.0.0.1:8741\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char chunk[512];
      while (answer.find("\r\n") == std::string::npos && answer.size() < 8192) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(chunk, static_cast<size_t>(n));
      }
    }
  }
  ::close(fd);
  return health_status_ok(answer);
}

bool health_status_ok(std::string_view answer) {
  // "HTTP/1.x NNN reason"
  if (answer.substr(0, 7) != "HTTP/1." || answer.size() < 12 || answer[8] != ' ') return false;
  auto code = answer.substr(9, 3);
  for (char c : code)
    if (c < '0' || c > '9') return false;
  if (answer.size() > 12 && answer[12] != ' ' && answer[12] != '\r') return false;
  int status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  return status >= 200 && status <= 299;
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
