// The HTTP client of update traffic (libcurl): one kept handle, so that the manifest request and the
// download share its connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.hpp"

namespace brisel::updater {

// The product token and version sent as User-Agent on every update request.
inline constexpr const char* kUserAgent = "brisel-updater/2.10.1";

struct ClientSettings {
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds read_timeout{60};  // longest silence while a response is read
  std::chrono::seconds tcp_keepalive{30};
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name (names compare case-insensitively).
std::optional<std::string_view> header_value(const Headers& headers, std::string_view name);

// "404 Not Found": the number and the standard reason phrase.
std::string status_text(long status);

// Maps the pages of a freshly reserved buffer at once (a large body then arrives without a fault per
// page); does nothing where the system cannot.
void prefault(void* data, std::size_t size);

// An unsigned decimal number with an optional leading "+"; none for anything else.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

// The schemes a redirect may lead to from `url`: an https request never goes on over http.
const char* redirect_protocols(std::string_view url);

// The failure of a response whose body is, or is announced to be, longer than the limit.
std::string body_too_large(std::uint64_t limit);

// What a request delivers: the status and headers of the final response once they are in, then the
// body chunk by chunk. A failure returned by either ends the request with that failure.
struct ResponseSink {
  std::function<Status(long status, const Headers& headers)> on_head;
  std::function<Status(std::span<const char> chunk)> on_chunk;
  // A body longer than this fails with body_too_large: at once when its Content-Length says so
  // (before on_head, so that nothing is set aside for it), else as soon as it has grown past it.
  std::optional<std::uint64_t> max_body;
};

class HttpClient {
 public:
  explicit HttpClient(ClientSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // A GET with these headers (plus User-Agent); redirects are followed, but never from https to
  // another scheme. Requests are made one at a time.
  Status get(const std::string& url, const Headers& headers, const ResponseSink& sink);

 private:
  ClientSettings settings_;
  std::mutex mutex_;
  void* handle_ = nullptr;  // CURL*
};

}  // namespace brisel::updater
