/*
 * Serves JSON requests, one per line, over a Unix stream socket from the event loop's thread. A
 * readable listening socket leads to accept_one, which files the client under a fresh id;
 * read_from cuts its input into lines, and handle and dispatch act on them and send the outcome
 * through answer. Answers and broadcast events share send_to and flush, which keep what the socket
 * does not take yet in the client's output buffer. Functions pass ids and look the connection up
 * again, because a step in between may have dropped it. connections_ has no lock, so calls must
 * stay on the loop's thread.
 */
#include "shell/headless/control_server.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "shell/headless/control_channel.hpp"
#include "shell/log.hpp"
#include "shell/text.hpp"

namespace brisel::headless {

using nlohmann::json;

Status ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // The error code is left unread: if the parents could not be made, the mkdir below fails and
  // reports it.
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return error(fmt::format("cannot create {}: {}", in_quotes(folder), os_error_text(errno)));
  struct stat st {};
  // lstat does not follow a symbolic link, so a link at this path fails S_ISDIR even if it leads
  // to a folder. As for the mode, 0700 & 077 is 0 and passes, while 0750 & 077 is 050 and is
  // refused.
  if (::lstat(folder.c_str(), &st) != 0) return error(fmt::format("{}: {}", in_quotes(folder), os_error_text(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return error(fmt::format("{} is not a private folder of this user", in_quotes(folder)));
  return {};
}

ControlServer::~ControlServer() { close(); }

Status ControlServer::listen(const std::filesystem::path& socket_path) {
  if (auto folder = ensure_private_folder(socket_path.parent_path()); !folder) return folder;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Leaves room for the terminating zero that strcpy writes: with a sun_path of 108 bytes, 107
  // characters fit and 108 are refused.
  if (socket_path.native().size() >= sizeof address.sun_path)
    return error(fmt::format("socket path too long: {}", in_quotes(socket_path)));
  std::strcpy(address.sun_path, socket_path.c_str());
  ::unlink(socket_path.c_str());  // a stale socket of an instance that did not clean up
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return error(os_error_text(errno));
  // bind creates the socket file with the mode 0777 & ~0177 = 0600. The mask belongs to the whole
  // process, so it is put back right after.
  mode_t old_mask = ::umask(0177);
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0 || ::listen(fd, 16) != 0) {
    // ::listen runs only if bind succeeded, so bound tells whose error to report. It is saved here
    // because ::close may overwrite errno.
    int saved = bound != 0 ? bind_errno : errno;
    ::close(fd);
    return error(fmt::format("cannot listen on {}: {}", in_quotes(socket_path), os_error_text(saved)));
  }
  listen_fd_ = fd;
  path_ = socket_path;
  loop_.watch(fd, [this] { accept_one(); });
  return {};
}

void ControlServer::close() {
  for (auto& [id, connection] : connections_) {
    // Unwatched before it is closed, since the system may give the same number to the next
    // descriptor opened.
    loop_.unwatch(connection.fd);
    ::close(connection.fd);
  }
  connections_.clear();
  // Only a server that listened removes the path. A launch that never bound it leaves the running
  // instance's socket in place.
  if (listen_fd_ >= 0) {
    loop_.unwatch(listen_fd_);
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(path_.c_str());
  }
}

void ControlServer::accept_one() {
  // Takes one client per call; if more are queued, the listening socket stays readable and the
  // next poll reports it again.
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
    ::close(fd);  // only this user may steer the application
    return;
  }
  // Descriptor numbers are reused but ids are not, so a late answer cannot reach a newer client
  // that got the same descriptor.
  std::uint64_t id = next_id_++;
  connections_[id] = Connection{fd, {}, {}, false};
  loop_.watch(fd, [this, id] { read_from(id); });
}

void ControlServer::read_from(std::uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  char chunk[4096];
  ssize_t n = ::recv(it->second.fd, chunk, sizeof chunk, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // Zero means the client closed its sending side: an unfinished line and answers still queued are
  // discarded with the connection.
  if (n <= 0) {
    drop(id);
    return;
  }
  it->second.input.append(chunk, static_cast<size_t>(n));
  // One chunk may complete several requests or only part of one, so lines are taken until no
  // newline is left.
  for (;;) {
    it = connections_.find(id);  // a request may have dropped its own client
    if (it == connections_.end()) return;
    std::string& input = it->second.input;
    auto end = input.find('\n');
    // end equals the line's length without its newline, so 1048576 bytes pass and 1048577 do not,
    // whether or not the newline has arrived.
    if (end == std::string::npos ? input.size() > kMaxRequestBytes : end > kMaxRequestBytes) {
      log::warn("brisel_desktop_lib", "control client dropped: a request is longer than {} bytes", kMaxRequestBytes);
      answer(id, error(fmt::format("request too long: the limit is {} bytes", kMaxRequestBytes)));
      drop(id);
      return;
    }
    if (end == std::string::npos) return;  // the rest of the line is still on its way
    // Copied out and erased before handling: handle may drop the connection, and input would go
    // with it.
    std::string line = input.substr(0, end);
    input.erase(0, end + 1);
    handle(id, line);
  }
}

void ControlServer::handle(std::uint64_t id, const std::string& line) {
  // Bytes that are not UTF-8 make the parse fail, so every text in a request is valid.
  json message = json::parse(line, nullptr, false);
  // With exceptions turned off, a failed parse yields a discarded value. The tests run in this
  // order so that "op" is looked up only in an object that has it.
  if (message.is_discarded() || !message.is_object() || !message.contains("op") || !message["op"].is_string()) {
    answer(id, error("malformed request"));
    return;
  }
  auto failure = run_guarded("control request", [&] { dispatch(id, message); });
  if (failure) answer(id, error(fmt::format("the request failed: {}", *failure)));
}

void ControlServer::dispatch(std::uint64_t id, const json& message) {
  const std::string op = message["op"];
  // A missing field and one that is not a string both give an empty string. contains must come
  // first, because operator[] on a const json needs an existing key.
  auto text_field = [&](const char* key) -> std::string {
    return message.contains(key) && message[key].is_string() ? message[key].get<std::string>() : std::string();
  };
  if (op == "state") {
    answer(id, handlers_.state());
  } else if (op == "click") {
    auto clicked = handlers_.click(text_field("id"));
    answer(id, clicked ? Result<json>(json(nullptr)) : Result<json>(error(clicked.error())));
  } else if (op == "invoke") {
    json args = message.contains("args") ? message["args"] : json::object();
    // The outcome may arrive after dispatch has returned. The callback holds only the id, so
    // send_to can ignore it if the client has left; it must run on the loop's thread.
    handlers_.invoke(text_field("name"), std::move(args), [this, id](Result<json> outcome) { answer(id, outcome); });
  } else if (op == "events") {
    connections_[id].subscriber = true;
    answer(id, json(nullptr));
  } else if (op == "handover") {
    std::vector<std::string> args;
    if (message.contains("args") && message["args"].is_array())
      for (const auto& arg : message["args"])
        if (arg.is_string()) args.push_back(arg.get<std::string>());
    handlers_.handover(std::move(args), text_field("cwd"));
    answer(id, json(nullptr));
  } else {
    answer(id, error(fmt::format("unknown request \"{}\"", op)));
  }
}

void ControlServer::answer(std::uint64_t id, const Result<json>& outcome) {
  json message = outcome ? json{{"ok", true}, {"value", outcome.value()}}
                         : json{{"ok", false}, {"error", outcome.error()}};
  send_to(id, to_line(message) + "\n");
}

void ControlServer::broadcast(const std::string& event, const json& payload) {
  std::string line = to_line(json{{"event", event}, {"payload", payload}}) + "\n";
  // The ids are collected first because send_to may erase a connection, which would break an
  // iteration over the map itself.
  std::vector<std::uint64_t> subscribers;
  for (const auto& [id, connection] : connections_)
    if (connection.subscriber) subscribers.push_back(id);
  for (auto id : subscribers) send_to(id, line);  // may drop a listener that does not keep up
}

void ControlServer::send_to(std::uint64_t id, const std::string& line) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;  // the caller has gone
  // With 1048000 bytes waiting, a line of 576 bytes still fits and one of 577 drops the client.
  // With nothing waiting, a line of any length is queued.
  std::string& output = it->second.output;
  // One answer may be larger than the bound; a client with a backlog on top of it does not read.
  if (!output.empty() && output.size() + line.size() > kMaxPendingOutputBytes) {
    log::warn("brisel_desktop_lib", "control client dropped: it does not read its answers ({} bytes waiting)",
              output.size());
    drop(id);
    return;
  }
  output += line;
  flush(id);
}

void ControlServer::flush(std::uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& connection = it->second;
  while (!connection.output.empty()) {
    ssize_t n = ::send(connection.fd, connection.output.data(), connection.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) {
      drop(id);
      return;
    }
    connection.output.erase(0, static_cast<size_t>(n));
  }
  // Writability is watched only while bytes wait. A socket with room is reported on each poll, so
  // a watch left in place would keep the loop spinning.
  if (connection.output.empty())
    loop_.unwatch_writable(connection.fd);
  else
    loop_.watch_writable(connection.fd, [this, id] { flush(id); });
}

void ControlServer::drop(std::uint64_t id) {
  auto it = connections_.find(id);
  // An unknown id is ignored, so read_from may drop a client that the failed sending of its error
  // answer has dropped already.
  if (it == connections_.end()) return;
  loop_.unwatch(it->second.fd);
  ::close(it->second.fd);
  connections_.erase(it);
}

}  // namespace brisel::headless
