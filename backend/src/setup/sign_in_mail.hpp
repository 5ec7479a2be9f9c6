// The message that carries a sign-in link, in French and then in English.
#pragma once

#include <string_view>

#include "setup/mail_sender.hpp"

namespace brisel::setup {

// `link` stands on a line of its own, so that mail clients make it one clickable address.
MailMessage sign_in_mail(std::string_view to, std::string_view link);

}  // namespace brisel::setup
