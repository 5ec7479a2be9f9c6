// Sending one plain-text message through the server's outgoing mail settings: the setup's mail test
// and the sign-in links.
#pragma once

#include <chrono>
#include <string>

#include "setup/setup_values.hpp"
#include "shell/result.hpp"

namespace brisel::setup {

struct SmtpLimits {
  std::chrono::seconds connect{10};
  std::chrono::seconds total{30};
};

struct MailMessage {
  std::string to;       // a plain address
  std::string subject;  // UTF-8, one line
  std::string text;     // UTF-8, lines ending in LF or CRLF
};

// STARTTLS required when `starttls` (port 465 speaks TLS from the start instead), the server's
// certificate verified, a login when a user is given. The message goes as UTF-8 quoted-printable
// with its headers; an address or subject with a line break is refused before anything is sent. A
// failure says what the server or the connection said, never the password.
Status send_mail(const SmtpSettings& smtp, const MailMessage& message, SmtpLimits limits = {});

}  // namespace brisel::setup
