#include "setup/mail_sender.hpp"

#include <sodium.h>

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
// Quoted-printable lines stay within 76 characters, the "=" of a soft break included.
constexpr std::size_t kEncodedLineLength = 76;
// An encoded word is at most 75 characters: "=?UTF-8?B?" and "?=" leave 63, which 45 bytes fill.
constexpr std::size_t kEncodedWordBytes = 45;

struct Upload {
  std::string_view remaining;
};

// The last reply the server refused something with ("530 Must issue a STARTTLS command first"): it
// says more than curl's own words ("MAIL failed: 530"). Control bytes are dropped and the line cut
// short, since it goes into the answer as it came.
constexpr std::size_t kRefusalLength = 200;

int keep_refusal(CURL*, curl_infotype type, char* data, std::size_t size, void* target) {
  if (type != CURLINFO_HEADER_IN) return 0;
  const std::string_view line(data, size);
  if (line.size() < 3 || (line[0] != '4' && line[0] != '5')) return 0;
  std::string kept;
  for (char c : line.substr(0, kRefusalLength))
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) kept += c;
  *static_cast<std::string*>(target) = std::move(kept);
  return 0;
}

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

std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

// "<random@sender's domain>", unique without telling anything about the machine.
Result<std::string> message_id(std::string_view sender) {
  if (sodium_init() < 0) return brisel::error("The random generator cannot be initialised.");
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, 2 * 16 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return fmt::format("<{}@{}>", hex.data(), sender.substr(sender.rfind('@') + 1));
}

// ASCII as it is; anything else as RFC 2047 encoded words, cut between characters and folded.
std::string subject_header(std::string_view subject) {
  if (std::none_of(subject.begin(), subject.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::string(subject);
  std::string header;
  while (!subject.empty()) {
    std::size_t cut = std::min(subject.size(), kEncodedWordBytes);
    while (cut < subject.size() && (static_cast<unsigned char>(subject[cut]) & 0xC0) == 0x80) --cut;
    if (!header.empty()) header += "\r\n ";
    header += "=?UTF-8?B?" + base64(subject.substr(0, cut)) + "?=";
    subject.remove_prefix(cut);
  }
  return header;
}

// RFC 2045 quoted-printable: each line of the text becomes a line ending in CRLF, split by soft breaks
// ("=" at the end) that a mail client joins again, so a long link comes back whole.
std::string quoted_printable(std::string_view text) {
  std::string out;
  std::string line;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    for (std::size_t i = at; i < end; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      const bool last = i + 1 == end;
      const bool plain = (byte >= 33 && byte <= 126 && byte != '=') || ((byte == ' ' || byte == '\t') && !last);
      const std::string token = plain ? std::string(1, text[i]) : fmt::format("={:02X}", byte);
      const std::size_t room = last ? kEncodedLineLength : kEncodedLineLength - 1;
      if (line.size() + token.size() > room) {
        out += line + "=\r\n";
        line.clear();
      }
      line += token;
    }
    out += line + "\r\n";
    line.clear();
    at = end;
    if (at < text.size()) at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
  }
  return out;
}

Result<std::string> compose(const SmtpSettings& smtp, const MailMessage& message) {
  auto id = message_id(smtp.sender);
  if (!id) return brisel::error(id.error());
  return fmt::format(
      "From: {}\r\nTo: {}\r\nSubject: {}\r\nDate: {}\r\nMessage-ID: {}\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n{}",
      smtp.sender, message.to, subject_header(message.subject), mail_date(), *id, quoted_printable(message.text));
}

// Whatever would let a value add a header or an SMTP command is refused here, before any connection.
Status check(const SmtpSettings& smtp, const MailMessage& message) {
  if (!is_host_name(smtp.host)) return brisel::error("The mail server's host name is not valid.");
  if (smtp.port < 1 || smtp.port > 65535) return brisel::error("The port must be between 1 and 65535.");
  if (!is_email_address(smtp.sender)) return brisel::error("The sender is not a plain e-mail address.");
  if (!is_email_address(message.to)) return brisel::error("The recipient is not a plain e-mail address.");
  if (has_control(message.subject)) return brisel::error("The subject may not contain line breaks or control characters.");
  return {};
}

std::string without_password(std::string text, const std::string& password) {
  if (password.size() < 4) return text;
  for (auto at = text.find(password); at != std::string::npos; at = text.find(password, at))
    text.replace(at, password.size(), "***");
  return text;
}

}  // namespace

Status send_mail(const SmtpSettings& smtp, const MailMessage& message, SmtpLimits limits) {
  if (auto st = check(smtp, message); !st) return st;
  auto composed = compose(smtp, message);
  if (!composed) return brisel::error(composed.error());

  CurlHandle curl(limits.connect, limits.total);
  CURL* h = curl.get();
  if (!h) return brisel::error("The mail client could not start.");
  const bool implicit_tls = smtp.port == kImplicitTlsPort;
  const std::string url = fmt::format("{}://{}:{}", implicit_tls ? "smtps" : "smtp", smtp.host, smtp.port);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  if (smtp.starttls && !implicit_tls) curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!smtp.user.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, smtp.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, smtp.password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, smtp.sender.c_str());
  curl_slist* recipients = curl_slist_append(nullptr, message.to.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients);
  // libcurl doubles a "." that starts a line and ends the data itself, as SMTP wants.
  Upload upload{*composed};
  curl_easy_setopt(h, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(h, CURLOPT_READDATA, &upload);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  // The server's replies reach keep_refusal only through the debug callback, which needs VERBOSE;
  // nothing is printed, the callback takes the place of curl's own output.
  std::string refusal;
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, keep_refusal);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &refusal);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);

  const CURLcode code = curl_easy_perform(h);
  curl_slist_free_all(recipients);
  if (code != CURLE_OK) {
    std::string failure =
        fmt::format("The message could not be sent through {}:{}: {}", smtp.host, smtp.port, curl.failure(code));
    if (!refusal.empty()) failure += fmt::format(" (the server said \"{}\")", refusal);
    return brisel::error(without_password(std::move(failure), smtp.password));
  }
  return {};
}

}  // namespace brisel::setup
