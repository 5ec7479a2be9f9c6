#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "fastapi/backend.hpp"
#include "lib/targets.hpp"
#include "shell/log.hpp"
#include "shell/text.hpp"

namespace brisel {

namespace {

using std::chrono::steady_clock;

constexpr auto kPause = std::chrono::milliseconds(500);
constexpr auto kLimit = std::chrono::seconds(120);
// One attempt is bounded as a whole, well under the pause, so that a backend that accepts and never
// answers (or trickles its answer byte by byte) cannot hold the loop past its 120 s.
constexpr auto kConnectLimit = std::chrono::milliseconds(250);
constexpr auto kAnswerLimit = std::chrono::milliseconds(250);
constexpr size_t kLongestStatusLine = 8192;

// Waits until `fd` is ready for `events`; false once the deadline has passed.
bool ready_before(int fd, short events, steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd item{fd, events, 0};
    int ready = ::poll(&item, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;  // ready, or an error that the next call reports
    if (ready == 0 || errno != EINTR) return false;
  }
}

bool connect_before(int fd, const sockaddr_in& address, steady_clock::time_point deadline) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINPROGRESS && errno != EINTR) return false;  // interrupted, it goes on in the background
  if (!ready_before(fd, POLLOUT, deadline)) return false;
  int failure = 0;
  socklen_t size = sizeof failure;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0;
}

// After a failed call on the non-blocking socket: whether to try again (interrupted, or ready in time).
bool again_before(int fd, short events, steady_clock::time_point deadline) {
  if (errno == EINTR) return true;
  return (errno == EAGAIN || errno == EWOULDBLOCK) && ready_before(fd, events, deadline);
}

bool send_before(int fd, std::string_view data, steady_clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0)
      data.remove_prefix(static_cast<size_t>(n));
    else if (n == 0 || !again_before(fd, POLLOUT, deadline))
      return false;
  }
  return true;
}

// The answer up to its status line, or up to the peer's close; nothing when the deadline passes first.
std::optional<std::string> status_line_before(int fd, steady_clock::time_point deadline) {
  std::string answer;
  char chunk[512];
  while (answer.find("\r\n") == std::string::npos && answer.size() < kLongestStatusLine) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n > 0)
      answer.append(chunk, static_cast<size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
      break;  // closed, or failed: the status line is whatever came
    else if (!again_before(fd, POLLIN, deadline))
      return std::nullopt;
  }
  return answer;
}

// The leader has ended, or a SIGKILL is on its way: its record is cleared before the reap (a reaped id
// may be given to another process), then the rest of its group is followed until it has gone.
void settle(Child& child, Clock& clock) {
  (void)child.wait_ended();
  BACKEND_PID.forget_ended(static_cast<std::uint32_t>(child.pid()));
  child.reap();
  forget_backend_group_when_gone(child, clock);
}

// Giving up: SIGKILL to the backend's whole group, unless a stop has taken the record first (the stop
// has signalled the group then; each process hears from this program once).
void discard(Child& child, Clock& clock) {
  BACKEND_PID.take([&](std::uint32_t) { child.kill_group(); });
  settle(child, clock);
}

}  // namespace

bool check_health() { return check_health_at(kBackendPort); }

// One plain HTTP/1.1 request over loopback; only the status line matters. Kept free of an HTTP
// library so that an idle program maps none (the updater loads its client when it first needs it).
bool check_health_at(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<std::string> answer;
  if (connect_before(fd, address, steady_clock::now() + kConnectLimit)) {
    const auto deadline = steady_clock::now() + kAnswerLimit;
    const std::string request = fmt::format(
        "GET /health HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAccept: */*\r\nConnection: close\r\n\r\n", port);
    if (send_before(fd, request, deadline)) answer = status_line_before(fd, deadline);
  }
  ::close(fd);
  return answer && health_status_ok(*answer);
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
  // The launcher recorded the backend in BACKEND_PID as it started it; recording it again here could
  // bring back an id that a stop has already taken and signalled.
  log::info(target::kFastapi, "Waiting for backend to become ready...");
  const auto start = clock.now();
  for (;;) {
    if (clock.now() - start > kLimit) {
      log::warn(target::kFastapi, "Backend health check timed out after {}", duration_text(kLimit));
      discard(*child, clock);
      return error("Backend failed to start within timeout");
    }
    auto status = child->try_status();
    if (!status) {
      discard(*child, clock);
      return error("Error checking backend process: " + status.error());
    }
    if (status.value()) {
      discard(*child, clock);  // what the backend left running in its group goes too
      return error("Backend process exited with status: " + status.value()->to_string());
    }
    if (health()) {
      log::info(target::kFastapi, "Backend is ready on port {}", kBackendPort);
      // The backend waiter: owns the process until it ends, then reaps it silently and follows the
      // rest of its group.
      std::shared_ptr<Child> owned(std::move(child));
      spawn_thread([owned] { settle(*owned, real_clock()); });
      return {};
    }
    clock.sleep_for(kPause);
  }
}

}  // namespace brisel
