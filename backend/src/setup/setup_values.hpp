// The values the setup screen sends: the public address and its certificate, the administrator, the
// outgoing mail server and where backups go.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brisel::setup {

// How the public address gets its certificate: files given by the administrator, Caddy's own
// authority, a public authority (ACME), or none at all (plain HTTP).
enum class TlsMode { Files, Internal, Acme, None };

std::optional<TlsMode> tls_mode_named(std::string_view name);
std::string_view tls_mode_name(TlsMode mode);

struct CertificateSettings {
  TlsMode mode = TlsMode::Files;
  std::string cert_path;  // mode Files only
  std::string key_path;
};

// Scheme and host of the address users open; no port, no path.
struct PublicAddress {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 literal keeps its brackets
  std::string origin() const { return scheme + "://" + host; }
};

struct SmtpSettings {
  std::string host;
  unsigned port = 587;
  std::string user;
  std::string password;
  std::string sender;
  bool starttls = true;
};

// The mail test: the settings and the address the test message goes to.
struct SmtpTest {
  SmtpSettings smtp;
  std::string send_to;
};

struct BucketSettings {
  std::string bucket;
  std::string endpoint;  // "" for AWS itself; otherwise a URL with its scheme
  std::string region;
  std::string access_key_id;
  std::string secret_access_key;
  std::string path = "brisel";  // key prefix, without slashes at either end
};

struct FolderSettings {
  std::string directory;  // absolute
};

using Backup = std::variant<BucketSettings, FolderSettings>;

struct Completion {
  PublicAddress address;
  std::string admin_email;
  SmtpSettings smtp;
  std::optional<Backup> backup;
  CertificateSettings tls;
};

}  // namespace brisel::setup
