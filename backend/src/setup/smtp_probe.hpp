// The outgoing mail test: one short message through the given server, as sign-in links will go.
#pragma once

#include <string>

#include "setup/mail_sender.hpp"
#include "setup/probe_result.hpp"
#include "setup/setup_values.hpp"

namespace brisel::setup {

// Sent with send_mail's rules: STARTTLS when asked, a login when a user is given, and a failure that
// says what went wrong without the password.
ProbeResult send_test_mail(const SmtpSettings& smtp, const std::string& send_to, SmtpLimits limits = {});

}  // namespace brisel::setup
