// The Caddyfile that puts the service at its public address: the certificate of the chosen mode and
// a reverse proxy to the service on loopback.
#pragma once

#include <string>

#include "setup/setup_values.hpp"
#include "shell/result.hpp"

namespace brisel::setup {

struct CaddySite {
  PublicAddress address;
  CertificateSettings tls;
  std::string admin_email;  // the ACME account's address
  unsigned short backend_port = 8741;
};

// Refuses values that could change the file's meaning (a brace, a quote, a backslash, a control
// character): nothing typed into setup may add a directive.
Result<std::string> render_caddyfile(const CaddySite& site);

}  // namespace brisel::setup
