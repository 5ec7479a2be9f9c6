/*
 * The client end of the control socket and the helpers for its line-based messages. A caller works
 * out the socket's path, connects, and then either uses request() for one exchange or combines
 * send_line() with a LineReader for a longer conversation. Failures, time-outs included, come back
 * as error texts. The descriptor belongs to the caller throughout; neither the reader nor the
 * senders close it.
 */
#include "shell/headless/control_channel.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "shell/text.hpp"

namespace brisel::headless {

std::filesystem::path control_socket_path(const std::string& identifier) {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir && *runtime_dir) return std::filesystem::path(runtime_dir) / identifier / "control.sock";
  return std::filesystem::path("/tmp") / fmt::format("{}-{}", identifier, ::getuid()) / "control.sock";
}

Result<int> connect_control(const std::filesystem::path& socket_path,
                            std::optional<std::chrono::milliseconds> wait_limit) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The >= keeps one byte for the closing zero, which the strcpy below relies on.
  if (socket_path.native().size() >= sizeof address.sun_path)
    return error(fmt::format("socket path too long: {}", in_quotes(socket_path)));
  std::strcpy(address.sun_path, socket_path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return error(os_error_text(errno));
  if (wait_limit) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(*wait_limit).count();
    // 1500 ms are 1500000 microseconds, split into 1 second and 500000 microseconds, as tv_usec
    // must stay below one million.
    timeval limit{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);  // also bounds connect on this family
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // close() may overwrite errno, so the reason for the failed connect is saved first.
    int saved = errno;
    ::close(fd);
    return error(os_error_text(saved));
  }
  return fd;
}

// JSON escapes line feeds inside strings, so a message can never be split by its own text.
std::string to_line(const nlohmann::json& message) {
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// send() may take only part of the data, so the loop goes on with the rest. A wait limit set on
// the socket applies to each send, not to the whole line.
Status send_line(int fd, const std::string& line) {
  std::string data = line + "\n";
  std::string_view rest(data);
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE could end the
    // process.
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return error("the other end takes no more data");
    if (n < 0) return error(os_error_text(errno));
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// One read may bring several lines or part of one. What follows the line feed stays in buffer_ for
// the next call, so use the same reader for as long as the connection is read.
Result<std::string> LineReader::next() {
  for (;;) {
    auto end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    char chunk[4096];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return error("no answer in time");
    if (n < 0) return error(os_error_text(errno));
    if (n == 0) return error("the connection was closed");
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

Result<nlohmann::json> request(int fd, const nlohmann::json& message) {
  if (auto sent = send_line(fd, to_line(message)); !sent) return error(sent.error());
  // This reader and anything it read beyond the first line are dropped on return, which suits one
  // answer per request but not a stream.
  LineReader reader(fd);
  auto line = reader.next();
  if (!line) return error(line.error());
  // With exceptions turned off, malformed text gives a discarded value, tested next.
  auto answer = nlohmann::json::parse(*line, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return error("malformed answer from the running instance");
  return answer;
}

}  // namespace brisel::headless
