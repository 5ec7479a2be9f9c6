#include "setup/smtp_probe.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fmt/format.h>

#include "setup/curl_handle.hpp"
#include "setup/public_url.hpp"
#include "setup/text_rules.hpp"

namespace brisel::setup {

namespace {

constexpr unsigned kImplicitTlsPort = 465;

struct Upload {
  std::string_view remaining;
};

std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* source) {
  auto* upload = static_cast<Upload*>(source);
  const std::size_t bytes = std::min(size * count, upload->remaining.size());
  std::memcpy(buffer, upload->remaining.data(), bytes);
  upload->remaining.remove_prefix(bytes);
  return bytes;
}

// RFC 5322 date in English whatever the locale.
std::string mail_date() {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} +0000", kDays[static_cast<std::size_t>(utc.tm_wday)], utc.tm_mday,
                     kMonths[static_cast<std::size_t>(utc.tm_mon)], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string test_message(const SmtpSettings& smtp, const std::string& send_to) {
  return fmt::format(
      "Date: {}\r\nFrom: {}\r\nTo: {}\r\nSubject: Brisel test message\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\n"
      "This message was sent by Brisel's setup to test the outgoing mail settings. No reply is needed.\r\n",
      mail_date(), smtp.sender, send_to);
}

std::string without_password(std::string text, const std::string& password) {
  if (password.size() < 4) return text;
  for (auto at = text.find(password); at != std::string::npos; at = text.find(password, at))
    text.replace(at, password.size(), "***");
  return text;
}

}  // namespace

ProbeResult send_test_mail(const SmtpSettings& smtp, const std::string& send_to, SmtpLimits limits) {
  if (!is_host_name(smtp.host)) return ProbeResult::failure("The mail server's host name is not valid.");
  if (smtp.port < 1 || smtp.port > 65535) return ProbeResult::failure("The port must be between 1 and 65535.");
  if (!is_email_address(smtp.sender)) return ProbeResult::failure("The sender is not a plain e-mail address.");
  if (!is_email_address(send_to)) return ProbeResult::failure("The administrator's address is not a plain e-mail address.");

  CurlHandle curl(limits.connect, limits.total);
  CURL* h = curl.get();
  if (!h) return ProbeResult::failure("The mail client could not start.");
  const bool implicit_tls = smtp.port == kImplicitTlsPort;
  const std::string url = fmt::format("{}://{}:{}", implicit_tls ? "smtps" : "smtp", smtp.host, smtp.port);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  if (smtp.starttls && !implicit_tls) curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!smtp.user.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, smtp.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, smtp.password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, smtp.sender.c_str());
  curl_slist* recipients = curl_slist_append(nullptr, send_to.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients);
  const std::string message = test_message(smtp, send_to);
  Upload upload{message};
  curl_easy_setopt(h, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(h, CURLOPT_READDATA, &upload);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);

  const CURLcode code = curl_easy_perform(h);
  curl_slist_free_all(recipients);
  if (code != CURLE_OK) {
    return ProbeResult::failure(without_password(
        fmt::format("The test message could not be sent through {}:{}: {}", smtp.host, smtp.port, curl.failure(code)),
        smtp.password));
  }
  return ProbeResult::success(fmt::format("Test message sent to {}.", send_to));
}

}  // namespace brisel::setup
