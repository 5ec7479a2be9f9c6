// brisel-standin: one binary that plays the backend (brisel-server), caddy, litestream, launchctl or
// xdg-open in the integration tests, chosen by the name it was started under.
//
// Every event is appended as one JSON line to $STANDIN_DIR/<role>.log:
//   {"event":"start","pid":..,"ppid":..,"pgid":..,"args":[..],"cwd":..,"env":{..},"t":..,
//    "blocked":[..],"ignored":[..]}   (the signals blocked and ignored when it was started)
//   {"event":"signal","pid":..,"signal":15,"t":..}
//   {"event":"request","pid":..,"method":"GET","path":"/health","status":200,"t":..}   (backend)
//   {"event":"exit","pid":..,"code":0,"t":..}
//   {"event":"bind-failed","pid":..,"error":..,"t":..}                                  (backend)
// "t" is the wall-clock time in seconds. Only variables named BRISEL_*, HOME and XDG_* are recorded.
//
// What it does is read from $STANDIN_DIR/<role>.behaviour at each start, one directive a line:
//   status CODE            backend: answer GET /health with CODE (default 200)
//   healthy-after SECONDS  backend: answer 503 until SECONDS after the start, then the status
//   group-member [term-delay SECONDS]
//                          backend: fork a helper into its process group (recorded as
//                          brisel-server-helper) that stays until SIGTERM (and then SECONDS more)
//   silent                 backend: accept connections (recorded as "accept") and never answer
//   term-delay SECONDS     on SIGTERM, record it and end SECONDS later (serving meanwhile)
//   exit CODE [after SECONDS]   end with CODE, at once or after SECONDS
//   ignore-term            record SIGTERM but keep running
//   stderr TEXT            launchctl, xdg-open: write TEXT (no line feed added) to standard error
//   run                    stay until SIGTERM (the default for brisel-server, caddy and litestream;
//                          any other name ends at once, with status 0 unless told otherwise)
// On SIGTERM it records the signal and exits 0. Whatever happens, it ends by itself after a few
// minutes, so that a test that dies cannot leave it holding the backend's port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace {

constexpr double kLifetimeSeconds = 180.0;
constexpr unsigned short kBackendPort = 8741;

std::string g_log_path;

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20)
          out += fmt::format("\\u{:04x}", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// One record, written with a single append so that concurrent writers never interleave.
void record(std::string_view event, std::string_view fields = {}) {
  std::string line = fmt::format("{{\"event\":{},\"pid\":{},\"t\":{:.3f}", json_text(event), ::getpid(), now_seconds());
  if (!fields.empty()) line += fmt::format(",{}", fields);
  line += "}\n";
  int fd = ::open(g_log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, line.data(), line.size());
  (void)ignored;
  ::close(fd);
}

[[noreturn]] void finish(int code) {
  record("exit", fmt::format("\"code\":{}", code));
  std::_Exit(code);
}

// The signal mask and the ignored signals the stand-in was started with, as fields of its start record.
std::string g_inherited_signals;

std::string inherited_signals() {
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  std::string mask, ignored;
  for (int number = 1; number < 32; ++number) {
    struct sigaction action {};
    sigaction(number, nullptr, &action);
    if (sigismember(&blocked, number)) mask += (mask.empty() ? "" : ",") + std::to_string(number);
    if (action.sa_handler == SIG_IGN) ignored += (ignored.empty() ? "" : ",") + std::to_string(number);
  }
  return fmt::format("\"blocked\":[{}],\"ignored\":[{}]", mask, ignored);
}

bool recorded_variable(std::string_view name) {
  return name.rfind("BRISEL_", 0) == 0 || name.rfind("XDG_", 0) == 0 || name == "HOME";
}

void record_start(int argc, char** argv) {
  std::string args = "[";
  for (int i = 1; i < argc; ++i) args += (i > 1 ? "," : "") + json_text(argv[i]);
  args += "]";
  std::string env = "{";
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view item(*entry);
    auto equals = item.find('=');
    if (equals == std::string_view::npos || !recorded_variable(item.substr(0, equals))) continue;
    if (env.size() > 1) env += ",";
    env += json_text(item.substr(0, equals)) + ":" + json_text(item.substr(equals + 1));
  }
  env += "}";
  char cwd[4096];
  std::string where = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  record("start", fmt::format("\"ppid\":{},\"pgid\":{},\"args\":{},\"cwd\":{},\"env\":{},{}", ::getppid(),
                              ::getpgrp(), args, json_text(where), env, g_inherited_signals));
}

struct Behaviour {
  int status = 200;
  double healthy_after = 0;
  std::optional<int> exit_code;
  double exit_after = 0;
  bool ignore_term = false;
  double term_delay = 0;
  bool group_member = false;
  double helper_term_delay = 0;
  bool silent = false;
  std::string stderr_text;
};

Behaviour read_behaviour(const std::string& path) {
  Behaviour behaviour;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string directive;
    words >> directive;
    if (directive == "status") {
      words >> behaviour.status;
    } else if (directive == "healthy-after") {
      words >> behaviour.healthy_after;
    } else if (directive == "exit") {
      int code = 0;
      words >> code;
      behaviour.exit_code = code;
      std::string after;
      if (words >> after && after == "after") words >> behaviour.exit_after;
    } else if (directive == "ignore-term") {
      behaviour.ignore_term = true;
    } else if (directive == "group-member") {
      behaviour.group_member = true;
      std::string option;
      if (words >> option && option == "term-delay") words >> behaviour.helper_term_delay;
    } else if (directive == "term-delay") {
      words >> behaviour.term_delay;
    } else if (directive == "silent") {
      behaviour.silent = true;
    } else if (directive == "stderr") {
      auto start = line.find_first_not_of(' ', line.find("stderr") + 6);
      behaviour.stderr_text = start == std::string::npos ? "" : line.substr(start);
    }
  }
  return behaviour;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

int listen_on_backend_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kBackendPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// One request on one connection: read the head, answer, close. A silent backend keeps the
// connection open and never answers.
void serve_one(int listen_fd, const Behaviour& behaviour, double started) {
  int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (behaviour.silent) {
    record("accept");
    return;  // the descriptor stays open until the end
  }
  std::string head;
  char chunk[2048];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 2000) <= 0) break;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    head.append(chunk, static_cast<size_t>(n));
  }
  std::istringstream request_line(head.substr(0, head.find("\r\n")));
  std::string method, path;
  request_line >> method >> path;
  int status = 404;
  if (path == "/health") {
    bool warming_up = monotonic_seconds() - started < behaviour.healthy_after;
    status = warming_up ? 503 : behaviour.status;
  }
  record("request", fmt::format("\"method\":{},\"path\":{},\"status\":{}", json_text(method), json_text(path), status));
  std::string response = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", status, reason(status));
  if (status == 301) response += "Location: http://127.0.0.1:8741/health/\r\n";
  if (status == 204) {
    response += "\r\n";
  } else {
    std::string body = fmt::format("{{\"status\":{}}}", status);
    response += fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}", body.size(), body);
  }
  std::string_view rest(response);
  while (!rest.empty()) {
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// Waits for signals, connections and the configured end. Never returns.
[[noreturn]] void run_until_done(int signal_fd, int listen_fd, const Behaviour& behaviour, double started) {
  std::optional<double> ending_at;  // after a SIGTERM with term-delay
  for (;;) {
    double elapsed = monotonic_seconds() - started;
    if (behaviour.exit_code && elapsed >= behaviour.exit_after) finish(*behaviour.exit_code);
    if (ending_at && elapsed >= *ending_at) finish(0);
    if (elapsed >= kLifetimeSeconds) finish(0);
    double until = behaviour.exit_code ? std::min(kLifetimeSeconds, behaviour.exit_after) : kLifetimeSeconds;
    if (ending_at) until = std::min(until, *ending_at);
    int timeout_ms = static_cast<int>((until - elapsed) * 1000) + 1;
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}};
    int ready = ::poll(fds, listen_fd >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0 && errno != EINTR) finish(70);
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        int number = static_cast<int>(info.ssi_signo);
        record("signal", fmt::format("\"signal\":{},\"from\":{}", number, info.ssi_pid));
        if (number == SIGTERM && behaviour.ignore_term) continue;
        if (number == SIGTERM && behaviour.term_delay > 0) {
          if (!ending_at) ending_at = elapsed + behaviour.term_delay;
          continue;
        }
        finish(number == SIGTERM ? 0 : 128 + number);
      }
    }
    if (listen_fd >= 0 && (fds[1].revents & POLLIN)) serve_one(listen_fd, behaviour, started);
  }
}

std::string base_name(const char* path) {
  std::string_view text(path);
  auto slash = text.rfind('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

}  // namespace

int main(int argc, char** argv) {
  g_inherited_signals = inherited_signals();  // before the stand-in changes its own
  // Signals are taken through a descriptor, so that none is lost between two records.
  sigset_t handled;
  sigemptyset(&handled);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, number);
  sigprocmask(SIG_BLOCK, &handled, nullptr);

  const char* dir = std::getenv("STANDIN_DIR");
  if (!dir || !*dir) {
    std::fputs("brisel-standin: STANDIN_DIR is not set\n", stderr);
    return 70;
  }
  const std::string role = argc > 0 ? base_name(argv[0]) : "unknown";
  const double started = monotonic_seconds();
  g_log_path = fmt::format("{}/{}.log", dir, role);
  // Read before the start is recorded: a test that sees the start may change the file for the next one.
  const Behaviour behaviour = read_behaviour(fmt::format("{}/{}.behaviour", dir, role));
  record_start(argc, argv);

  // Commands run to completion (launchctl, xdg-open): record, speak, end.
  if (role != "brisel-server" && role != "caddy" && role != "litestream") {
    if (!behaviour.stderr_text.empty()) {
      ssize_t ignored = ::write(STDERR_FILENO, behaviour.stderr_text.data(), behaviour.stderr_text.size());
      (void)ignored;
    }
    finish(behaviour.exit_code.value_or(0));
  }

  int signal_fd = ::signalfd(-1, &handled, SFD_CLOEXEC);
  if (signal_fd < 0) finish(71);

  if (role == "brisel-server" && behaviour.group_member) {
    pid_t helper = ::fork();
    if (helper == 0) {
      g_log_path = fmt::format("{}/brisel-server-helper.log", dir);
      record_start(argc, argv);
      Behaviour helper;
      helper.term_delay = behaviour.helper_term_delay;
      run_until_done(signal_fd, -1, helper, started);
    }
  }

  if (behaviour.exit_code && behaviour.exit_after <= 0) finish(*behaviour.exit_code);

  int listen_fd = -1;
  if (role == "brisel-server") {
    listen_fd = listen_on_backend_port();
    if (listen_fd < 0) {
      record("bind-failed", fmt::format("\"error\":{}", json_text(std::strerror(errno))));
      finish(98);
    }
  }
  run_until_done(signal_fd, listen_fd, behaviour, started);
}
