/*
 * Runs one listening socket and a pool of threads on a shared io_context, and hands each accepted
 * socket to a Connection. Server::start binds first and starts threads only if that worked, so a
 * bind failure reaches the caller as an error. One accept is pending at a time, and its handler
 * starts the next. stop() goes the other way: it ends accepting, asks open connections to close,
 * waits a bounded time, joins the threads and only then destroys the I/O objects.
 */
#include "http/server.hpp"

#include <exception>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <fmt/format.h>

#include "http/connection.hpp"
#include "shell/log.hpp"

namespace brisel::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kLogTarget = "brisel_server::http";
// stop() waits this long for connections to end by themselves before it stops the threads.
constexpr std::chrono::milliseconds kStopGrace{1500};

std::string address_text(const std::string& host, unsigned short port) {
  // A colon in the host means IPv6, which needs brackets to keep the port apart: "::1" with 8080
  // gives "[::1]:8080".
  const bool ipv6 = host.find(':') != std::string::npos;
  return ipv6 ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

// Past the connection bound: a short 503, then the connection closes.
void refuse_busy(tcp::socket socket) {
  // Static, because the asynchronous write reads the buffer after this function has returned.
  // Content-Length is the size of the JSON line with its newline, 33 bytes, and must change with
  // it.
  static constexpr std::string_view kBusy =
      "HTTP/1.1 503 Service Unavailable\r\n"
      "Content-Type: application/json\r\n"
      "Cache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Connection: close\r\n"
      "Content-Length: 33\r\n"
      "\r\n"
      "{\"detail\":\"Service Unavailable\"}\n";
  // The completion handler holds the shared pointer, which keeps the stream alive until the write
  // ends or the one-second limit cuts it off.
  auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
  stream->expires_after(std::chrono::seconds(1));
  asio::async_write(*stream, asio::buffer(kBusy.data(), kBusy.size()), [stream](beast::error_code, std::size_t) {
    beast::error_code ignored;
    stream->socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream->close();
  });
}

class BeastServer final : public Server {
 public:
  BeastServer(ServerOptions options, const Router& router) : io_(std::make_unique<asio::io_context>()) {
    state_.options = std::move(options);
    state_.router = router;
    // The acceptor has its own strand and the retry timer shares it, so accepting, retrying and
    // the closing posted by stop() never run at the same time.
    acceptor_.emplace(asio::make_strand(*io_));
    retry_timer_.emplace(acceptor_->get_executor());
  }

  ~BeastServer() override { stop(); }

  Status listen() {
    const auto& options = state_.options;
    const std::string where = address_text(options.host, options.port);
    beast::error_code failure;
    tcp::resolver resolver(*io_);
    auto endpoints = resolver.resolve(options.host, std::to_string(options.port),
                                      tcp::resolver::numeric_service, failure);
    if (failure || endpoints.empty())
      return error(fmt::format("cannot listen on {}: {}", where, failure ? failure.message() : "no address"));
    // Only the first resolved address is bound, even if the host name has several.
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    acceptor_->open(endpoint.protocol(), failure);
    // Has to be set before bind, so that a restart is not blocked by lingering connections on the
    // same port.
    if (!failure) acceptor_->set_option(asio::socket_base::reuse_address(true), failure);
    if (!failure) acceptor_->bind(endpoint, failure);
    if (!failure) acceptor_->listen(asio::socket_base::max_listen_connections, failure);
    if (failure) return error(fmt::format("cannot listen on {}: {}", where, failure.message()));
    // With port 0 the system picks a free one, so the real port is read back here; the default
    // hosts and the log line below depend on it.
    port_ = acceptor_->local_endpoint().port();

    state_.rules.allowed_hosts = options.allowed_hosts;
    if (state_.rules.allowed_hosts.empty())
      state_.rules.allowed_hosts = {address_text(options.host, port_), fmt::format("localhost:{}", port_),
                                    fmt::format("127.0.0.1:{}", port_), fmt::format("[::1]:{}", port_)};
    state_.rules.cors_origins = options.cors_origins;
    state_.rules.same_origins = options.same_origins;
    state_.rules.public_site = options.public_site;
    log::info(kLogTarget, "listening on {}", address_text(options.host, port_));
    return {};
  }

  void run() {
    // The threads run until stop(), even at moments with nothing to wait for: a handler queued on a
    // busy strand does not always count as work.
    work_.emplace(io_->get_executor());
    // No thread is running yet, so this first call needs no strand.
    accept();
    // A setting of 0 still gives one thread; with none, no handler would ever run.
    const std::size_t count = std::max<std::size_t>(1, state_.options.threads);
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { run_thread(); });
  }

  void stop() override {
    // Only the first call does the work, so the destructor may follow an explicit stop(). A second
    // caller returns at once, without waiting for the first.
    if (state_.stopping.exchange(true)) return;
    // Without threads, as after a failed listen(), posted work would not run and waiting for it
    // would be pointless.
    if (!threads_.empty()) {
      asio::post(acceptor_->get_executor(), [this] {
        beast::error_code ignored;
        acceptor_->close(ignored);
        retry_timer_->cancel();
      });
      std::vector<std::shared_ptr<Connection>> open;
      {
        // The lock covers only the collecting of strong references; the closing is then posted to
        // each connection's own executor, where it cannot overlap with that connection's handlers.
        std::lock_guard lock(state_.mutex);
        for (auto& [id, weak] : state_.connections)
          if (auto connection = weak.lock()) open.push_back(std::move(connection));
      }
      for (auto& connection : open)
        asio::post(connection->executor(), [connection] { connection->close_from_server(); });
      // Otherwise this list would itself keep the connections alive during the wait.
      open.clear();
      std::unique_lock lock(state_.mutex);
      // The wait releases the mutex, so connections can update the count meanwhile. After 1.5
      // seconds it goes on even if some are still open.
      state_.changed.wait_for(lock, kStopGrace, [this] { return state_.open_connections == 0; });
    }
    work_.reset();
    io_->stop();
    // The joins must finish before the objects below are reset, because handlers use them. stop()
    // must not be called from one of these threads, since a thread cannot join itself.
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    // Timer and acceptor belong to the io_context, so they go before it.
    retry_timer_.reset();
    acceptor_.reset();
    // Handlers never run are destroyed here, and with them the connections they held.
    io_.reset();
  }

  unsigned short port() const override { return port_; }

 private:
  void accept() {
    // Each accepted socket gets a new strand, so connections can run in parallel on the pool while
    // the handlers of one stay in sequence.
    acceptor_->async_accept(asio::make_strand(*io_), [this](beast::error_code failure, tcp::socket socket) {
      // During a stop the chain ends here: no further accept is started, and a socket that was
      // just accepted is closed as it goes out of scope.
      if (failure == asio::error::operation_aborted || state_.stopping) return;
      if (failure) {
        // Out of descriptors, most likely: try again shortly rather than spin.
        log::warn(kLogTarget, "accepting a connection failed: {}", failure.message());
        retry_timer_->expires_after(std::chrono::milliseconds(100));
        retry_timer_->async_wait([this](beast::error_code wait_failure) {
          if (!wait_failure && !state_.stopping) accept();
        });
        return;
      }
      bool full;
      {
        std::lock_guard lock(state_.mutex);
        // The bound is inclusive: with max_connections at 100, a socket arriving while 100 are
        // open gets the 503.
        full = state_.open_connections >= state_.options.max_connections;
      }
      if (full)
        refuse_busy(std::move(socket));
      else
        std::make_shared<Connection>(std::move(socket), state_)->start();
      // Reached after a refusal too, so a full server keeps answering new clients.
      accept();
    });
  }

  void run_thread() {
    // An exception out of a completion handler ends that connection only, never the service.
    while (true) {
      try {
        io_->run();
        // run() returns normally once the context is stopped, which ends the thread. After an
        // exception it may be called again without a restart, so the loop simply goes back in.
        return;
      } catch (const std::exception& failure) {
        log::error(kLogTarget, "unexpected failure in the server: {}", failure.what());
      } catch (...) {
        log::error(kLogTarget, "unexpected failure in the server");
      }
    }
  }

  // Declared before io_ and so destroyed after it: connections still held by queued handlers were
  // given this state.
  ServerState state_;
  std::unique_ptr<asio::io_context> io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::optional<tcp::acceptor> acceptor_;
  std::optional<asio::steady_timer> retry_timer_;
  std::vector<std::thread> threads_;
  unsigned short port_ = 0;
};

}  // namespace

Result<std::unique_ptr<Server>> Server::start(ServerOptions options, const Router& router) {
  auto server = std::make_unique<BeastServer>(std::move(options), router);
  // On failure the server is destroyed here, and its destructor calls stop() with no threads to
  // join.
  if (auto listening = server->listen(); !listening) return error(listening.error());
  server->run();
  return std::unique_ptr<Server>(std::move(server));
}

}  // namespace brisel::http
