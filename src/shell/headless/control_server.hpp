// The control socket's listening end: state, clicks, native command calls, the event stream and the
// hand-over of later launches. Lives on the event loop; only the same user may connect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/headless/event_loop.hpp"
#include "shell/result.hpp"

namespace brisel::headless {

// Per client: a request line may be this long, and this much of its answers and events may wait for
// it to read. A client past either bound is answered with an error (an over-long line) or dropped
// (it stopped reading), so that no client can stall the loop or grow the program's memory.
inline constexpr std::size_t kMaxRequestBytes = 1u << 20;
inline constexpr std::size_t kMaxPendingOutputBytes = 1u << 20;

// Called on the loop's thread; what a handler throws becomes an error answer and an Error line.
struct ControlHandlers {
  std::function<nlohmann::json()> state;
  std::function<Status(const std::string& id)> click;
  std::function<void(const std::string& name, nlohmann::json args, std::function<void(Result<nlohmann::json>)>)>
      invoke;
  std::function<void(std::vector<std::string> args, std::string cwd)> handover;
};

class ControlServer {
 public:
  ControlServer(EventLoop& loop, ControlHandlers handlers) : loop_(loop), handlers_(std::move(handlers)) {}
  ~ControlServer();

  // Binds the socket (the folder must be private to this user); removes a stale socket first.
  Status listen(const std::filesystem::path& socket_path);
  void broadcast(const std::string& event, const nlohmann::json& payload);
  // Stops listening and removes the socket.
  void close();

 private:
  struct Connection {
    int fd = -1;
    std::string input;   // bytes after the last complete request
    std::string output;  // bytes not yet taken by the socket
    bool subscriber = false;
  };

  void accept_one();
  void read_from(std::uint64_t id);
  void handle(std::uint64_t id, const std::string& line);
  void dispatch(std::uint64_t id, const nlohmann::json& message);
  void answer(std::uint64_t id, const Result<nlohmann::json>& outcome);
  // Queues one line for the client and sends what its socket takes now; drops a client that does not
  // read (more than kMaxPendingOutputBytes waiting) or whose socket failed.
  void send_to(std::uint64_t id, const std::string& line);
  void flush(std::uint64_t id);
  void drop(std::uint64_t id);

  EventLoop& loop_;
  ControlHandlers handlers_;
  int listen_fd_ = -1;
  std::filesystem::path path_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Connection> connections_;
};

// Creates the socket's folder with mode 0700, or checks that an existing one is a private folder of
// this user.
Status ensure_private_folder(const std::filesystem::path& folder);

}  // namespace brisel::headless
