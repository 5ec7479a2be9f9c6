/*
 * Serves HTTP requests one after another on a socket, as a chain of asynchronous steps: header,
 * screening and routing, body, handler, answer, then the next request or a lingering close. Each
 * pending read or write holds a shared pointer to the connection, which therefore lives until its
 * last operation has completed. Refusals leave the chain through answer_early(), and they meet the
 * handlers' answers again in send(). Bytes read beyond the current request stay in buffer_ for the
 * next one. The connection table and the counters in ServerState are touched under its mutex.
 */
#include "http/connection.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <string>
#include <system_error>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "http/request_target.hpp"
#include "http/text_case.hpp"
#include "shell/log.hpp"

namespace brisel::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

constexpr std::string_view kLogTarget = "brisel_server::http";
constexpr std::size_t kLingerBytes = 1 << 20;
constexpr std::chrono::seconds kLingerTime{2};

// End of stream and a partial message share the category of the parse errors but mean that the
// peer has gone, so they get no answer. The size limits share it too, so callers must test for
// those first.
bool is_parse_error(beast::error_code failure) {
  return failure.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
         failure != bhttp::error::end_of_stream && failure != bhttp::error::partial_message;
}

bool peer_is_loopback(const asio::ip::tcp::socket& socket) {
  beast::error_code failure;
  auto address = socket.remote_endpoint(failure).address();
  if (failure) return false;
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
  return address.is_loopback();
}

// Statuses whose answers never carry a body nor a length.
bool is_bodyless(unsigned status) { return status < 200 || status == 204 || status == 304; }

// A handler's header value never splits the answer.
std::string header_safe(std::string value) {
  value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }),
              value.end());
  return value;
}

// insert() keeps repeated names, such as several Set-Cookie headers, where set() would keep the
// last. The status is capped because Beast throws above 999, and the version comes before
// keep_alive() because it decides how that is written in the Connection header.
template <class Body>
std::shared_ptr<bhttp::response<Body>> make_message(const Response& response, unsigned version, bool keep_alive) {
  auto message = std::make_shared<bhttp::response<Body>>();
  message->version(version);
  message->result(std::min(response.status, 999u));
  for (const auto& [name, value] : response.headers) message->insert(header_safe(name), header_safe(value));
  message->keep_alive(keep_alive);
  return message;
}

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, ServerState& state)
    : stream_(std::move(socket)), state_(state) {
  std::lock_guard lock(state_.mutex);
  id_ = state_.next_id++;
  ++state_.open_connections;
}

// Also deletes a file whose answer never finished sending. The notification is given with the
// mutex held, so a thread waiting under that mutex cannot go on before notify_all() has returned.
Connection::~Connection() {
  remove_sent_file();
  std::lock_guard lock(state_.mutex);
  state_.connections.erase(id_);
  --state_.open_connections;
  state_.changed.notify_all();
}

void Connection::start() {
  {
    // Not possible in the constructor, where weak_from_this() is still empty. The table holds weak
    // pointers, so being listed does not keep a connection alive.
    std::lock_guard lock(state_.mutex);
    state_.connections[id_] = weak_from_this();
  }
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->begin_request(); });
}

// Closing cancels the pending operation; its callback then sees a failure and lets go of its
// shared pointer.
void Connection::close_from_server() {
  beast::error_code ignored;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.close();
}

void Connection::begin_request() {
  if (state_.stopping) return stream_.close();
  // A Beast parser reads a single message, so each request needs a new one.
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(
      std::min<std::size_t>(state_.options.max_header_bytes, std::numeric_limits<std::uint32_t>::max())));
  // The route decides the body limit once the header is in. (Not boost::none: Boost 1.74 compares an
  // empty limit as exceeded.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  // send() looks at the request method and the context even when the header could not be parsed. A
  // HEAD left over from the previous request would strip the body from that error.
  request_ = Request{};
  context_ = RequestContext{};
  handler_ = nullptr;

  // The read deadline covers a whole request; a kept-alive connection first waits, idle, for one.
  if (first_request_ || buffer_.size() > 0) {
    first_request_ = false;
    stream_.expires_after(state_.options.read_timeout);
    return read_header();
  }
  stream_.expires_after(state_.options.idle_timeout);
  // Waits for the first bytes only, then swaps the idle deadline for the read deadline. They must
  // be committed to buffer_, or the header parser would miss the start of the request.
  stream_.async_read_some(buffer_.prepare(4096),
                          [self = shared_from_this()](beast::error_code failure, std::size_t bytes) {
                            if (failure) return;
                            self->buffer_.commit(bytes);
                            self->stream_.expires_after(self->state_.options.read_timeout);
                            self->read_header();
                          });
}

void Connection::read_header() {
  bhttp::async_read_header(stream_, buffer_, *parser_,
                           [self = shared_from_this()](beast::error_code failure, std::size_t) {
                             self->on_header(failure);
                           });
}

void Connection::on_header(beast::error_code failure) {
  // Has to come before is_parse_error(), which would make a 400 of it.
  if (failure == bhttp::error::header_limit) return answer_early(Response::error(431, "Request Header Fields Too Large"));
  if (failure && is_parse_error(failure)) return answer_early(Response::error(400, "Bad Request"));
  if (failure) return;  // closed, timed out or reset: nobody to answer

  const auto& message = parser_->get();
  request_.method = std::string(message.method_string());
  set_target(request_, message.target());
  for (const auto& field : message)
    request_.headers.emplace_back(to_lower_ascii(field.name_string()), std::string(field.value()));
  request_.from_loopback = peer_is_loopback(stream_.socket());

  // Runs ahead of routing and the guard, so a request it answers reaches neither.
  context_ = screen_request(state_.rules, request_);
  if (context_.answer) return answer_early(std::move(*context_.answer));

  auto match = state_.router.match(request_);
  std::size_t max_body = RouteOptions{}.max_body;
  if (match.handler) {
    // Only a matched route asks the guard; the 405, the fallback and the 404 are decided without
    // it.
    if (auto refusal = guard_answer()) return answer_early(std::move(*refusal));
    handler_ = match.handler;
    max_body = match.options.max_body;
  } else if (!match.allowed.empty()) {
    std::string allow;
    for (const auto& method : match.allowed) allow += (allow.empty() ? "" : ", ") + method;
    Response refused = Response::error(405, "Method Not Allowed");
    refused.set_header("Allow", allow);
    return answer_early(std::move(refused));
  } else if ((request_.method == "GET" || request_.method == "HEAD") && state_.router.fallback()) {
    handler_ = state_.router.fallback();
  } else {
    return answer_early(Response::error(404, "Not Found"));
  }

  // Without a body there is nothing to limit or to wait for, so the handler runs at once.
  if (parser_->is_done()) return run_handler();
  // Refused before a byte of it is read, so the handler never sees a part of it.
  if (auto length = parser_->content_length(); length && *length > max_body)
    return answer_early(Response::error(413, "The request body is larger than this route accepts"));
  // A chunked body declares no length and passes the check above; this limit stops it during the
  // read, and on_body() answers 413.
  parser_->body_limit(max_body);

  // Such a client holds its body back until told to go on. Since the refusals come earlier, it can
  // learn of one without uploading anything.
  if (equals_ignoring_case(message[bhttp::field::expect], "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    return asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                             [self = shared_from_this()](beast::error_code write_failure, std::size_t) {
                               if (!write_failure) self->read_body();
                             });
  }
  read_body();
}

void Connection::read_body() {
  bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code failure, std::size_t) {
    self->on_body(failure);
  });
}

void Connection::on_body(beast::error_code failure) {
  if (failure == bhttp::error::body_limit)
    return answer_early(Response::error(413, "The request body is larger than this route accepts"));
  if (failure && is_parse_error(failure)) return answer_early(Response::error(400, "Bad Request"));
  if (failure) return;
  run_handler();
}

// A guard that throws a std::exception refuses the request with a 500 instead of letting it
// through to the handler.
std::optional<Response> Connection::guard_answer() {
  const Guard* guard = state_.router.guard();
  if (!guard) return std::nullopt;
  try {
    return (*guard)(request_);
  } catch (const std::exception& failure) {
    log::error(kLogTarget, "{} {}: the access check failed: {}", request_.method, request_.path, failure.what());
    return Response::error(500, "Internal Server Error");
  }
}

// Takes the body out of the parser but leaves the parser in place, because the version and the
// keep-alive wish are still read from it. Exception texts go to the log, while the client gets a
// general message.
void Connection::run_handler() {
  request_.body = std::move(parser_->get().body());
  Response response;
  try {
    response = (*handler_)(request_);
  } catch (const std::exception& failure) {
    log::error(kLogTarget, "{} {} failed: {}", request_.method, request_.path, failure.what());
    response = Response::error(500, "Internal Server Error");
  } catch (...) {
    log::error(kLogTarget, "{} {} failed with an unknown exception", request_.method, request_.path);
    response = Response::error(500, "Internal Server Error");
  }
  send(std::move(response), parser_->get().keep_alive());
}

void Connection::answer_early(Response response) {
  // Unread body bytes would be taken for the start of the next request, so the connection is kept
  // only if the parser has finished.
  const bool whole_request_read = parser_->is_done();
  const bool keep_alive = whole_request_read && parser_->get().keep_alive();
  send(std::move(response), keep_alive);
}

void Connection::send(Response response, bool keep_alive) {
  add_common_headers(response, context_);
  // Noted before response.file can be reset below, so the file is also deleted when the answer is
  // a HEAD or a 204 that never sends it.
  if (response.file && response.remove_file) remove_after_send_ = *response.file;
  const unsigned version = parser_->is_header_done() ? parser_->get().version() : 11;
  const bool head = request_.method == "HEAD";
  if (is_bodyless(response.status)) {
    response.body.clear();
    response.file.reset();
  }

  if (response.file) {
    beast::error_code failure;
    if (head) {
      std::error_code size_failure;
      auto size = std::filesystem::file_size(*response.file, size_failure);
      if (!size_failure) {
        auto message = make_message<bhttp::empty_body>(response, version, keep_alive);
        message->content_length(size);
        return write(std::move(message), keep_alive);
      }
      failure = beast::error_code(size_failure.value(), beast::system_category());
    } else {
      // Opened before the message is built, while a failure can still become a 500.
      bhttp::file_body::value_type file;
      file.open(response.file->c_str(), beast::file_mode::scan, failure);
      if (!failure) {
        auto message = make_message<bhttp::file_body>(response, version, keep_alive);
        message->body() = std::move(file);
        message->prepare_payload();
        return write(std::move(message), keep_alive);
      }
    }
    log::error(kLogTarget, "{} {}: the answer's file cannot be read: {}", request_.method, request_.path,
               failure.message());
    Response failed = Response::error(500, "Internal Server Error");
    add_common_headers(failed, context_);
    return write(make_message<bhttp::string_body>(failed, version, keep_alive), keep_alive);
  }

  if (head || is_bodyless(response.status)) {
    auto message = make_message<bhttp::empty_body>(response, version, keep_alive);
    // HEAD announces the length that the body would have had.
    if (!is_bodyless(response.status)) message->content_length(response.body.size());
    return write(std::move(message), keep_alive);
  }
  auto message = make_message<bhttp::string_body>(response, version, keep_alive);
  message->body() = std::move(response.body);
  // Computes Content-Length from the body, so it has to follow the move.
  message->prepare_payload();
  write(std::move(message), keep_alive);
}

template <class Message>
void Connection::write(std::shared_ptr<Message> message, bool keep_alive) {
  // async_write() keeps only a reference to the message; this member keeps it alive until
  // on_sent().
  message_ = message;
  stream_.expires_after(state_.options.write_timeout);
  bhttp::async_write(stream_, *message,
                     [self = shared_from_this(), keep_alive](beast::error_code failure, std::size_t) {
                       self->on_sent(failure, keep_alive);
                     });
}

void Connection::on_sent(beast::error_code failure, bool keep_alive) {
  // Released before the file is removed, because the message holds it open and some systems refuse
  // to delete an open file.
  message_.reset();
  remove_sent_file();
  if (failure) return stream_.close();
  if (!keep_alive) return linger();
  begin_request();
}

void Connection::linger() {
  beast::error_code ignored;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  // Set once for the whole linger: discard_rest() does not renew it, so a client that keeps
  // trickling bytes is still cut off after two seconds at most.
  stream_.expires_after(std::min<std::chrono::steady_clock::duration>(kLingerTime, state_.options.read_timeout));
  discard_rest();
}

void Connection::discard_rest() {
  stream_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](beast::error_code failure,
                                                                              std::size_t bytes) {
    self->discarded_ += bytes;
    // Ends when the client closes, the deadline passes, more than 1 MiB has been thrown away or
    // the server stops.
    if (failure || self->discarded_ > kLingerBytes || self->state_.stopping) return self->stream_.close();
    self->discard_rest();
  });
}

void Connection::remove_sent_file() {
  if (!remove_after_send_) return;
  std::error_code ignored;
  std::filesystem::remove(*remove_after_send_, ignored);
  remove_after_send_.reset();
}

}  // namespace brisel::http
