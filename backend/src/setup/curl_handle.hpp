// libcurl for the mail and bucket exchanges: one easy handle per exchange, with time limits, no
// signals, its errors in words, and the certificate authorities of BRISEL_TLS_CA_FILE when set.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <curl/curl.h>

namespace brisel::setup {

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

class CurlHandle {
 public:
  // Null get() when libcurl cannot start. `connect` bounds the connection, `total` the whole exchange.
  CurlHandle(std::chrono::seconds connect, std::chrono::seconds total);
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CURL* get() const { return handle_.get(); }
  // The perform's outcome in words: curl's own detail when it gave one.
  std::string failure(CURLcode code) const;

 private:
  std::unique_ptr<CURL, CurlFree> handle_;
  char error_[CURL_ERROR_SIZE] = {};
};

// Appends what the server sent to a std::string, at most `limit` bytes (the rest is dropped).
struct BodySink {
  std::string text;
  std::size_t limit = 64 * 1024;
};
std::size_t append_to_sink(char* data, std::size_t size, std::size_t count, void* sink);

}  // namespace brisel::setup
