// Small rules for the texts typed into setup.
#pragma once

#include <string>
#include <string_view>

namespace brisel::setup {

// Without the white space at either end.
std::string trim(std::string_view text);
// A byte below 0x20 or DEL.
bool has_control(std::string_view text);
// Contains "@", at most 254 bytes, and nothing that could end an SMTP command or a mail header
// (white space, control characters, "<", ">", quotes, commas).
bool is_email_address(std::string_view text);

}  // namespace brisel::setup
