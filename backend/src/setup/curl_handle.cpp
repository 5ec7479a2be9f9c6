/*
 * Sets up a libcurl easy handle with the options its callers share, turns result codes into text
 * and collects response bodies up to a limit. Callers must check get() for null before they set
 * their own options.
 */
#include "setup/curl_handle.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace brisel::setup {

namespace {

// call_once makes concurrent first callers wait for a single global start, whose result is then
// kept for the life of the process.
bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

}  // namespace

CurlHandle::CurlHandle(std::chrono::seconds connect, std::chrono::seconds total) {
  if (!curl_ready()) return;
  handle_.reset(curl_easy_init());
  if (!handle_) return;
  CURL* h = handle_.get();
  // curl keeps this pointer and writes into the member, so the object must stay at its address
  // while the handle lives.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connect.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(total.count()));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // A mail server or bucket behind an organisation's own authority: its certificates are trusted
  // from this bundle instead of the system's. Verification itself is never turned off.
  if (const char* bundle = std::getenv("BRISEL_TLS_CA_FILE"); bundle && *bundle)
    curl_easy_setopt(h, CURLOPT_CAINFO, bundle);
}

std::string CurlHandle::failure(CURLcode code) const {
  std::string detail = error_[0] ? std::string(error_) : std::string(curl_easy_strerror(code));
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  return detail;
}

std::size_t append_to_sink(char* data, std::size_t size, std::size_t count, void* sink) {
  auto* body = static_cast<BodySink*>(sink);
  // The full count is returned even when bytes are dropped, since a smaller one makes curl abort
  // the transfer. With 65000 bytes held and a limit of 65536, a block of 1000 adds 536 and returns
  // 1000.
  const std::size_t bytes = size * count;
  if (body->text.size() < body->limit) body->text.append(data, std::min(bytes, body->limit - body->text.size()));
  return bytes;
}

}  // namespace brisel::setup
