// ASCII case folding for header names, hosts and origins (never locale-dependent).
#pragma once

#include <string>
#include <string_view>

namespace brisel::http {

std::string to_lower_ascii(std::string_view text);
bool equals_ignoring_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);
// Without leading and trailing spaces and tabs.
std::string_view trim_spaces(std::string_view text);

}  // namespace brisel::http
