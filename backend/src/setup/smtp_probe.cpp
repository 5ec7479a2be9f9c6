/*
 * Checks the recipient, sends one fixed message through send_mail and turns the outcome into a
 * probe result.
 */
#include "setup/smtp_probe.hpp"

#include <fmt/format.h>

#include "setup/text_rules.hpp"

namespace brisel::setup {

ProbeResult send_test_mail(const SmtpSettings& smtp, const std::string& send_to, SmtpLimits limits) {
  // Comes first, so that a malformed or empty recipient is refused before send_mail is called with
  // it.
  if (!is_email_address(send_to)) return ProbeResult::failure("The administrator's address is not a plain e-mail address.");
  const MailMessage message{
      send_to, "Brisel test message",
      "This message was sent by Brisel's setup to test the outgoing mail settings. No reply is needed.\n"};
  if (auto st = send_mail(smtp, message, limits); !st) return ProbeResult::failure(st.error());
  return ProbeResult::success(fmt::format("Test message sent to {}.", send_to));
}

}  // namespace brisel::setup
