/*
 * Byte-wise checks and trimming for typed texts, independent of the locale.
 */
#include "setup/text_rules.hpp"

#include <algorithm>

namespace brisel::setup {

std::string trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // For "  ab " first is 2 and the last match 3, so the length is 3 - 2 + 1 = 2.
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, the bytes of "é" are negative and would pass for control characters
    // without this cast.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

bool is_email_address(std::string_view address) {
  if (address.size() < 3 || address.size() > 254 || address.find('@') == std::string_view::npos) return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f || c == '<' || c == '>' || c == '"' || c == ',';
  });
}

}  // namespace brisel::setup
