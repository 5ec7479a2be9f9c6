/*
 * Turns the JSON bodies of the setup calls into typed settings and stops at the first rule that is
 * broken. Small readers fetch one member each, give a default when it is absent or null and refuse
 * a wrong type; the public functions chain them and pass an error up unchanged. The prefix travels
 * down with the body, so a port nested under smtp is reported as "smtp.port". Both the mail test
 * and the completion go through smtp_from_json, so they accept the same settings.
 */
#include "setup/setup_json.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "setup/public_url.hpp"
#include "setup/text_rules.hpp"

namespace brisel::setup {

namespace {

using nlohmann::json;

// Counted in bytes after trimming, not in characters: 600 two-byte letters make 1200 bytes and are
// refused.
constexpr std::size_t kMaxTextBytes = 1024;

// A text member: absent or null reads as "". Control characters are refused everywhere: no value
// typed into setup has a use for them, and they could break the files written from it.
Result<std::string> text(const json& body, std::string_view prefix, std::string_view name, bool trimmed = true) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::string();
  if (!it->is_string()) return brisel::error(fmt::format("{}{}: a text is expected", prefix, name));
  // Secrets are read with trimmed false, because a space at either end may belong to them.
  std::string value = trimmed ? trim(it->get<std::string>()) : it->get<std::string>();
  if (value.size() > kMaxTextBytes) return brisel::error(fmt::format("{}{}: at most {} bytes", prefix, name, kMaxTextBytes));
  // Runs after the trim, so "abc" with a final newline passes as "abc" while a newline inside the
  // text is refused. An untrimmed value is refused in both cases.
  if (has_control(value)) return brisel::error(fmt::format("{}{}: control characters are not allowed", prefix, name));
  return value;
}

// A non-empty prefix must end in its separator, which is cut off here: "smtp." gives "smtp: an
// object is expected", and an empty prefix gives "body".
Error object_expected(std::string_view prefix) {
  return brisel::error(fmt::format("{}: an object is expected", prefix.empty() ? "body" : prefix.substr(0, prefix.size() - 1)));
}

bool is_bucket_name(std::string_view name) {
  return name.size() >= 3 && name.size() <= 63 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
         });
}

// An empty region passes, since all_of holds for no characters, so the member is optional.
// Upper-case letters are refused.
bool is_region(std::string_view region) {
  return std::all_of(region.begin(), region.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; });
}

// "https://host[:port]": the scheme added when none was typed, no credentials, path or query.
Result<std::string> endpoint_url(std::string endpoint, std::string_view prefix) {
  // Empty stays empty and stands for AWS itself, so no scheme may be added to it.
  if (endpoint.empty()) return endpoint;
  if (endpoint.find("://") == std::string::npos) endpoint = "https://" + endpoint;
  while (endpoint.back() == '/') endpoint.pop_back();
  const auto refused = brisel::error(
      fmt::format("{}endpoint: an address such as https://s3.example.com is expected (no path, query or credentials)", prefix));
  std::string_view rest = endpoint;
  if (rest.rfind("https://", 0) == 0) rest.remove_prefix(8);
  else if (rest.rfind("http://", 0) == 0) rest.remove_prefix(7);
  else return refused;
  std::string_view host = rest;
  // A final "]" means an IPv6 literal without a port, whose last colon belongs to the address.
  // "[::1]:9000" splits at its last colon into host "[::1]" and port "9000", while "[::1]" stays
  // whole.
  if (auto colon = rest.rfind(':'); colon != std::string_view::npos && rest.back() != ']') {
    std::string_view port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return refused;
    host = rest.substr(0, colon);
  }
  // Also turns away paths, queries and credentials: "/", "?" and "@" are not host name characters,
  // so what follows the host needs no parsing of its own.
  if (!is_host_name(host)) return refused;
  return endpoint;
}

// An absent or null port means 587, the same default as in SmtpSettings.
Result<unsigned> port_member(const json& body, std::string_view prefix) {
  auto it = body.find("port");
  if (it == body.end() || it->is_null()) return 587u;
  // A number written with a fraction, even 587.0, is refused, and so is the text "587".
  if (!it->is_number_integer()) return brisel::error(fmt::format("{}port: a whole number is expected", prefix));
  // Read as a signed 64-bit value, so that a negative number fails the range check instead of
  // wrapping into a large unsigned one.
  const auto port = it->get<long long>();
  if (port < 1 || port > 65535) return brisel::error(fmt::format("{}port: between 1 and 65535", prefix));
  return static_cast<unsigned>(port);
}

// `absent` is the value for a missing or null member. Nothing is converted: 1 and "true" are
// refused.
Result<bool> bool_member(const json& body, std::string_view prefix, std::string_view name, bool absent) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return absent;
  if (!it->is_boolean()) return brisel::error(fmt::format("{}{}: true or false is expected", prefix, name));
  return it->get<bool>();
}

// A missing "tls" member arrives here as a null value and gets the same refusal as a wrong type.
Result<CertificateSettings> certificate_from_json(const json& body) {
  if (!body.is_object()) return brisel::error("tls: an object with mode, cert_path and key_path is expected");
  auto mode_name = text(body, "tls.", "mode");
  if (!mode_name) return brisel::error(mode_name.error());
  // An absent mode reads as "" and matches no name, so the mode has no default here, although
  // CertificateSettings has one.
  auto mode = tls_mode_named(*mode_name);
  if (!mode) return brisel::error("tls.mode: one of files, internal, acme or none is expected");
  CertificateSettings tls{*mode, {}, {}};
  // Paths sent with another mode are neither checked nor kept; the result carries empty ones.
  if (*mode != TlsMode::Files) return tls;
  auto cert = text(body, "tls.", "cert_path");
  if (!cert) return brisel::error(cert.error());
  auto key = text(body, "tls.", "key_path");
  if (!key) return brisel::error(key.error());
  if (cert->empty() || key->empty()) return brisel::error("tls: both the certificate and the key file paths are required");
  tls.cert_path = *cert;
  tls.key_path = *key;
  return tls;
}

// Absent or null means no backup, which is a valid choice and not an error.
Result<std::optional<Backup>> backup_from_json(const json& body) {
  auto it = body.find("backup");
  if (it == body.end() || it->is_null()) return std::optional<Backup>();
  if (!it->is_object()) return brisel::error("backup: an object or null is expected");
  // The presence of "directory" decides the kind, whatever its value: a body with both "directory"
  // and "bucket" is read as a folder, and a null directory is refused below instead of being taken
  // for a bucket.
  if (it->contains("directory")) {
    auto folder = folder_from_json(*it, "backup.");
    if (!folder) return brisel::error(folder.error());
    // folder_from_json accepts an empty or relative path, so the completion checks it here. The
    // empty test must come first, because front() needs at least one character.
    if (folder->directory.empty() || folder->directory.front() != '/')
      return brisel::error("backup.directory: an absolute folder path is expected");
    return std::optional<Backup>(*folder);
  }
  auto bucket = bucket_from_json(*it, "backup.");
  if (!bucket) return brisel::error(bucket.error());
  return std::optional<Backup>(*bucket);
}

}  // namespace

Result<SmtpSettings> smtp_from_json(const json& body, std::string_view prefix) {
  if (!body.is_object()) return object_expected(prefix);
  SmtpSettings smtp;
  auto host = text(body, prefix, "host");
  if (!host) return brisel::error(host.error());
  if (!is_host_name(*host)) return brisel::error(fmt::format("{}host: a host name such as smtp.example.com is expected", prefix));
  auto port = port_member(body, prefix);
  if (!port) return brisel::error(port.error());
  auto user = text(body, prefix, "user");
  if (!user) return brisel::error(user.error());
  // A missing password reads as "" and is accepted, as is a missing user.
  auto password = text(body, prefix, "password", false);
  if (!password) return brisel::error(password.error());
  auto sender = text(body, prefix, "sender");
  if (!sender) return brisel::error(sender.error());
  if (!is_email_address(*sender)) return brisel::error(fmt::format("{}sender: an e-mail address is expected", prefix));
  // The JSON member is named "tls" but fills starttls; it is on unless the body says false.
  auto starttls = bool_member(body, prefix, "tls", true);
  if (!starttls) return brisel::error(starttls.error());
  // Filled by position, so the order must follow the struct's declaration. Several neighbours are
  // strings, and swapping two of them would still compile.
  return SmtpSettings{*host, *port, *user, *password, *sender, *starttls};
}

// The settings and send_to are members of the same object, hence no prefix. The recipient's form
// is not checked here; send_test_mail does that.
Result<SmtpTest> smtp_test_from_json(const json& body) {
  auto smtp = smtp_from_json(body);
  if (!smtp) return brisel::error(smtp.error());
  auto send_to = text(body, "", "send_to");
  if (!send_to) return brisel::error(send_to.error());
  return SmtpTest{*smtp, *send_to};
}

Result<BucketSettings> bucket_from_json(const json& body, std::string_view prefix) {
  if (!body.is_object()) return object_expected(prefix);
  BucketSettings bucket;
  auto name = text(body, prefix, "bucket");
  if (!name) return brisel::error(name.error());
  if (!is_bucket_name(*name))
    return brisel::error(fmt::format("{}bucket: 3 to 63 letters, digits, dots, hyphens or underscores", prefix));
  auto endpoint = text(body, prefix, "endpoint");
  if (!endpoint) return brisel::error(endpoint.error());
  auto url = endpoint_url(*endpoint, prefix);
  if (!url) return brisel::error(url.error());
  auto region = text(body, prefix, "region");
  if (!region) return brisel::error(region.error());
  if (!is_region(*region)) return brisel::error(fmt::format("{}region: a region code such as eu-west-3 is expected", prefix));
  auto key_id = text(body, prefix, "access_key_id");
  if (!key_id) return brisel::error(key_id.error());
  if (key_id->empty()) return brisel::error(fmt::format("{}access_key_id: a value is required", prefix));
  auto secret = text(body, prefix, "secret_access_key", false);
  if (!secret) return brisel::error(secret.error());
  if (secret->empty()) return brisel::error(fmt::format("{}secret_access_key: a value is required", prefix));
  auto path = text(body, prefix, "path");
  if (!path) return brisel::error(path.error());
  // Slashes are stripped from both ends and an empty rest falls back to the default: "/a/b/"
  // becomes "a/b", and "//" becomes "brisel".
  std::string key_prefix = *path;
  while (!key_prefix.empty() && key_prefix.front() == '/') key_prefix.erase(0, 1);
  while (!key_prefix.empty() && key_prefix.back() == '/') key_prefix.pop_back();
  if (key_prefix.empty()) key_prefix = "brisel";
  // The added slashes let one search find ".." as a whole segment at the start, in the middle or
  // at the end. "a/.." is refused, while "a..b" passes.
  if (("/" + key_prefix + "/").find("/../") != std::string::npos || key_prefix.find('\\') != std::string::npos)
    return brisel::error(fmt::format("{}path: \"..\" and backslashes are not allowed", prefix));
  return BucketSettings{*name, *url, *region, *key_id, *secret, key_prefix};
}

Result<FolderSettings> folder_from_json(const json& body, std::string_view prefix) {
  if (!body.is_object()) return object_expected(prefix);
  auto directory = text(body, prefix, "directory");
  if (!directory) return brisel::error(directory.error());
  return FolderSettings{*directory};
}

Result<Completion> completion_from_json(const json& body) {
  if (!body.is_object()) return brisel::error("body: a JSON object is expected");
  Completion completion;
  auto tls_it = body.find("tls");
  // A missing member is passed on as null, so that certificate_from_json words the refusal itself.
  auto tls = certificate_from_json(tls_it == body.end() ? json() : *tls_it);
  if (!tls) return brisel::error(tls.error());
  completion.tls = *tls;

  auto url = text(body, "", "frontend_url");
  if (!url) return brisel::error(url.error());
  // Needs the mode read above, because the scheme and the kind of host allowed depend on it; the
  // certificate must therefore be read before the address.
  UrlVerdict verdict = check_public_url(*url, tls->mode);
  if (verdict.problem) return brisel::error(url_problem_text(*verdict.problem, tls->mode));
  completion.address = verdict.address;

  auto email = text(body, "", "admin_email");
  if (!email) return brisel::error(email.error());
  if (!is_email_address(*email)) return brisel::error("admin_email: an e-mail address is expected");
  completion.admin_email = *email;

  auto smtp_it = body.find("smtp");
  auto smtp = smtp_from_json(smtp_it == body.end() ? json() : *smtp_it, "smtp.");
  if (!smtp) return brisel::error(smtp.error());
  completion.smtp = *smtp;

  auto backup = backup_from_json(body);
  if (!backup) return brisel::error(backup.error());
  completion.backup = *backup;
  return completion;
}

}  // namespace brisel::setup
