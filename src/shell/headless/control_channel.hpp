// The control socket's place and its wire form: one JSON object per line each way.
//   request  {"op":"state"} | {"op":"click","id":ID} | {"op":"invoke","name":N,"args":A}
//            | {"op":"events"} | {"op":"handover","args":[...],"cwd":C}
//   answer   {"ok":true,"value":V} | {"ok":false,"error":TEXT}; "events" then streams
//            {"event":NAME,"payload":VALUE} lines.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"

namespace brisel::headless {

// $XDG_RUNTIME_DIR/<identifier>/control.sock, or /tmp/<identifier>-<uid>/control.sock.
std::filesystem::path control_socket_path(const std::string& identifier);

// Connected client end. Fails with the system's words when nothing listens. With a wait limit, the
// connect, every send and every read give up after that long.
Result<int> connect_control(const std::filesystem::path& socket_path,
                            std::optional<std::chrono::milliseconds> wait_limit = std::nullopt);

// One message in its wire form: compact JSON, no line feed, any text that is not valid UTF-8 repaired
// (U+FFFD) so that writing it cannot fail.
std::string to_line(const nlohmann::json& message);

// Writes one line.
Status send_line(int fd, const std::string& line);

// Reads up to the next line feed (without it); fails on end of stream.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  Result<std::string> next();

 private:
  int fd_;
  std::string buffer_;
};

// One request, one answer.
Result<nlohmann::json> request(int fd, const nlohmann::json& message);

}  // namespace brisel::headless
