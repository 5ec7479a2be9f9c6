// The control socket's place and its wire form: one JSON object per line each way.
//   request  {"op":"state"} | {"op":"click","id":ID} | {"op":"invoke","name":N,"args":A}
//            | {"op":"events"} | {"op":"handover","args":[...],"cwd":C}
//   answer   {"ok":true,"value":V} | {"ok":false,"error":TEXT}; "events" then streams
//            {"event":NAME,"payload":VALUE} lines.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"

namespace brisel::headless {

// $XDG_RUNTIME_DIR/<identifier>/control.sock, or /tmp/<identifier>-<uid>/control.sock.
std::filesystem::path control_socket_path(const std::string& identifier);

// Connected client end. Fails with the system's words when nothing listens.
Result<int> connect_control(const std::filesystem::path& socket_path);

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
