// The whole-token rule of the service for ASCII text, for tests of the formats module (which does not
// link the store where the full rule lives): letters, digits and '_' make tokens.
#pragma once

#include <cctype>
#include <string_view>

namespace brisel::formats::testing {

inline bool ascii_token(std::string_view text, std::size_t start, std::size_t end) {
  auto in_token = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  return (start == 0 || !in_token(text[start - 1])) && (end == text.size() || !in_token(text[end]));
}

}  // namespace brisel::formats::testing
