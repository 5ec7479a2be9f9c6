// The outgoing mail test: one short message through the given server, as sign-in links will go.
#pragma once

#include <chrono>
#include <string>

#include "setup/probe_result.hpp"
#include "setup/setup_values.hpp"

namespace brisel::setup {

struct SmtpLimits {
  std::chrono::seconds connect{10};
  std::chrono::seconds total{30};
};

// STARTTLS required when `starttls` (port 465 speaks TLS from the start instead), a login when a user
// is given. A failure says what the server or the connection said, never the password.
ProbeResult send_test_mail(const SmtpSettings& smtp, const std::string& send_to, SmtpLimits limits = {});

}  // namespace brisel::setup
