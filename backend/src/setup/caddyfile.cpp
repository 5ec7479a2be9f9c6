#include "setup/caddyfile.hpp"

#include <fmt/format.h>

#include "setup/public_url.hpp"
#include "setup/text_rules.hpp"

namespace brisel::setup {

namespace {

// One quoted Caddyfile token. Quotes keep spaces and "#" inside the token; braces are refused
// because Caddy substitutes "{$VAR}" before it reads the file, and a quote or backslash could end
// the token early.
Result<std::string> quoted_token(std::string_view value, std::string_view what) {
  if (value.empty()) return brisel::error(fmt::format("{}: a value is required", what));
  bool unsafe = has_control(value) || value.find_first_of("\"\\{}`") != std::string_view::npos;
  if (unsafe)
    return brisel::error(fmt::format("{}: quotes, backslashes, braces, backticks and control characters are not allowed", what));
  return fmt::format("\"{}\"", value);
}

constexpr std::string_view kHeader = "# Written by Brisel's first-run setup.\n";

}  // namespace

Result<std::string> render_caddyfile(const CaddySite& site) {
  const auto& address = site.address;
  if (!is_host_name(address.host)) return brisel::error("frontend_url: the host name is not valid");
  const bool plain = site.tls.mode == TlsMode::None;
  if (address.scheme != (plain ? "http" : "https"))
    return brisel::error("frontend_url: the scheme does not match the certificate mode");

  std::string global;
  std::string tls_line;
  switch (site.tls.mode) {
    case TlsMode::Files: {
      auto cert = quoted_token(site.tls.cert_path, "tls.cert_path");
      if (!cert) return cert;
      auto key = quoted_token(site.tls.key_path, "tls.key_path");
      if (!key) return key;
      tls_line = fmt::format("\ttls {} {}\n", *cert, *key);
      break;
    }
    case TlsMode::Internal:
      // The root of Caddy's own authority stays out of this machine's trust store.
      global = "{\n\tskip_install_trust\n}\n\n";
      tls_line = "\ttls internal\n";
      break;
    case TlsMode::Acme: {
      auto email = quoted_token(site.admin_email, "admin_email");
      if (!email) return email;
      global = fmt::format("{{\n\temail {}\n}}\n\n", *email);
      break;
    }
    case TlsMode::None:
      break;
  }
  return fmt::format("{}{}{} {{\n{}\treverse_proxy 127.0.0.1:{}\n}}\n", kHeader, global, address.origin(), tls_line,
                     site.backend_port);
}

}  // namespace brisel::setup
