#include "shell/updater/http.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <limits>

namespace brisel::updater {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

const char* reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

void global_init() {
  static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)done;
}

// The state of one request, reached from libcurl's callbacks.
struct Transfer {
  CURL* curl;
  const ResponseSink* sink;
  Headers headers;
  bool head_given = false;
  std::uint64_t received = 0;
  std::optional<Error> failure;  // from the sink: it ends the transfer and wins over libcurl's error

  bool give_head() {
    if (head_given) return true;
    head_given = true;
    // libcurl refuses an announced length above the limit before the body, but not beside
    // Transfer-Encoding: chunked, where the sink would still read the header.
    auto announced = header_value(headers, "Content-Length");
    auto length = announced ? parse_content_length(*announced) : std::nullopt;
    if (length && sink->max_body && *length > *sink->max_body) {
      failure = error(body_too_large(*sink->max_body));
      return false;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!sink->on_head) return true;
    return take(sink->on_head, status, headers);
  }

  // Counts a chunk; fails once the body has grown past the limit (no length, or a wrong one).
  bool count(size_t length) {
    received += length;
    if (!sink->max_body || received <= *sink->max_body) return true;
    failure = error(body_too_large(*sink->max_body));
    return false;
  }

  // Runs a sink callback; libcurl's C frames lie between here and the caller, so nothing may be thrown
  // through them.
  template <class F, class... Args>
  bool take(const F& callback, Args&&... args) {
    try {
      Status taken = callback(std::forward<Args>(args)...);
      if (!taken) failure = error(taken.error());
    } catch (const std::exception& e) {
      failure = error(e.what());
    } catch (...) {
      failure = error("unexpected failure while reading the response");
    }
    return !failure;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    transfer->headers.clear();  // a new response: an interim one or one after a redirect came before
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    transfer->headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  if (!transfer->give_head() || !transfer->count(length)) return 0;
  if (transfer->sink->on_chunk && !transfer->take(transfer->sink->on_chunk, std::span<const char>(data, length)))
    return 0;
  return length;
}

}  // namespace

// Maps the reserved pages in one go: touching them one by one as the body arrives costs a fault per
// page, which dominates a large download on virtual machines. Where the system cannot, they fault in
// as usual.
void prefault(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

std::optional<std::string_view> header_value(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return std::string_view(value);
  return std::nullopt;
}

std::string status_text(long status) {
  const char* reason = reason_phrase(status);
  return fmt::format("{} {}", status, reason ? reason : "<unknown status code>");
}

const char* redirect_protocols(std::string_view url) {
  constexpr std::string_view secure = "https:";
  return url.size() >= secure.size() && same_name(url.substr(0, secure.size()), secure) ? "https" : "http,https";
}

std::string body_too_large(std::uint64_t limit) { return fmt::format("update archive larger than {} bytes", limit); }

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

HttpClient::HttpClient(ClientSettings settings) : settings_(settings) {
  global_init();
  handle_ = curl_easy_init();
}

HttpClient::~HttpClient() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

Status HttpClient::get(const std::string& url, const Headers& headers, const ResponseSink& sink) {
  std::lock_guard lock(mutex_);
  CURL* curl = static_cast<CURL*>(handle_);
  if (!curl) return error("the HTTP client could not be created");
  // A reset keeps the handle's connections, DNS cache and TLS sessions.
  curl_easy_reset(curl);

  char detail[CURL_ERROR_SIZE] = {};
  Transfer transfer{curl, &sink, {}, false, 0, std::nullopt};

  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : headers)
    header_list = curl_slist_append(header_list, fmt::format("{}: {}", name, value).c_str());

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Checked by libcurl at every hop.
  const char* redirects = redirect_protocols(url);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, redirects);
#else
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS,
                   static_cast<long>(std::string_view(redirects) == "https" ? CURLPROTO_HTTPS
                                                                            : CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  if (sink.max_body)
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::uint64_t>(
                                                          *sink.max_body, std::numeric_limits<curl_off_t>::max())));

  // Time limits: connecting, and silence while reading (less than a byte a second over the whole
  // read timeout); no limit on the whole request.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.read_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(settings_.tcp_keepalive.count()));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, static_cast<long>(settings_.tcp_keepalive.count()));
  // Idle connections stay reusable however long they have waited (ten years, in effect forever).
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, 10L * 365 * 24 * 3600);
  // No proxy option is set: libcurl follows the proxy variables of the environment.

  // An unverified certificate is not looked at for its host name either.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, settings_.accept_invalid_certs ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST,
                   settings_.accept_invalid_certs || settings_.accept_invalid_hostnames ? 0L : 2L);

  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);  // fewer, larger chunks for big archives
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(header_list);

  if (transfer.failure) return *transfer.failure;
  if (code == CURLE_FILESIZE_EXCEEDED && sink.max_body) return error(body_too_large(*sink.max_body));
  // The headers kept are those of the redirect that libcurl would not follow.
  auto refused_hop = header_value(transfer.headers, "Location");
  if (code == CURLE_UNSUPPORTED_PROTOCOL && refused_hop)
    return error(fmt::format("request to {} failed: redirect to {} refused (only {} allowed)", url, *refused_hop,
                             redirects));
  if (code != CURLE_OK)
    return error(fmt::format("request to {} failed: {}", url, detail[0] ? detail : curl_easy_strerror(code)));
  // A response without a body has not been shown to the sink yet.
  if (!transfer.give_head()) return *transfer.failure;
  return {};
}

}  // namespace brisel::updater
