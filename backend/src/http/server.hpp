// The HTTP server: Boost.Beast on a small Asio thread pool. Every request passes the request context
// (Host, Origin and CORS checks) before the router sees it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "http/public_site.hpp"
#include "http/router.hpp"
#include "shell/result.hpp"

namespace brisel::http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 8741;
  std::size_t threads = 4;
  std::size_t max_connections = 256;
  std::size_t max_header_bytes = 16 * 1024;
  std::chrono::seconds read_timeout{30};   // whole request, header and body
  std::chrono::seconds idle_timeout{60};   // between requests of a kept-alive connection
  std::chrono::seconds write_timeout{300};  // a whole answer, so a client that stops reading lets go
  // Host header values that name this service ("127.0.0.1:8741", "localhost:8741", …); others get 421.
  // Empty: the loopback names with the port bound ("127.0.0.1:P", "localhost:P", "[::1]:P").
  std::vector<std::string> allowed_hosts;
  // Origins that may change state and read answers cross-origin (CORS); the service's own origins
  // may change state but get no CORS headers (they are same-origin).
  std::vector<std::string> cors_origins;
  std::vector<std::string> same_origins;
  std::shared_ptr<const PublicSite> public_site;
};

class Server {
 public:
  // Binds and starts serving; fails with a clear text when the address is taken.
  static Result<std::unique_ptr<Server>> start(ServerOptions options, const Router& router);
  virtual ~Server() = default;
  // Stops accepting and closes every connection; returns when the threads have ended.
  virtual void stop() = 0;
  virtual unsigned short port() const = 0;
};

}  // namespace brisel::http
