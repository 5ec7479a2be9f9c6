// One client connection: reads requests with their limits and deadlines, passes them through the
// request context and the router, runs the handler and writes the answer; keep-alive between them.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "http/request_context.hpp"
#include "http/router.hpp"
#include "http/server.hpp"

namespace brisel::http {

class Connection;

// What the server and its connections share; outlives every connection.
struct ServerState {
  ServerOptions options;
  ContextRules rules;
  Router router;
  std::atomic<bool> stopping{false};

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t open_connections = 0;
  std::map<std::uint64_t, std::weak_ptr<Connection>> connections;
  std::uint64_t next_id = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Counts itself among the open connections at once, so the accept loop sees the bound.
  Connection(boost::asio::ip::tcp::socket socket, ServerState& state);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start();
  boost::asio::any_io_executor executor() { return stream_.get_executor(); }
  // For stop(): ends the connection on its own strand.
  void close_from_server();

 private:
  using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

  void begin_request();
  void read_header();
  void on_header(boost::beast::error_code failure);
  void read_body();
  void on_body(boost::beast::error_code failure);
  void run_handler();
  // The router's guard's refusal of the request whose headers are in, if any.
  std::optional<Response> guard_answer();
  // An answer given before the body was read: the connection closes afterwards unless there is none.
  void answer_early(Response response);
  void send(Response response, bool keep_alive);
  template <class Message>
  void write(std::shared_ptr<Message> message, bool keep_alive);
  void on_sent(boost::beast::error_code failure, bool keep_alive);
  // Stops sending and reads what the client still sends for a moment, so that it sees the answer
  // rather than a reset.
  void linger();
  void discard_rest();
  void remove_sent_file();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  ServerState& state_;
  std::uint64_t id_;
  std::optional<Parser> parser_;
  Request request_;
  RequestContext context_;
  const Handler* handler_ = nullptr;
  bool first_request_ = true;
  std::shared_ptr<void> message_;  // the answer being written
  std::optional<std::filesystem::path> remove_after_send_;
  std::array<char, 8192> discard_{};
  std::size_t discarded_ = 0;
};

}  // namespace brisel::http
