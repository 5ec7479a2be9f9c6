// Header values with parameters: `form-data; name="file"; filename*=UTF-8''a%20b.txt`,
// `multipart/form-data; boundary="x"`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.hpp"

namespace brisel::http {

struct ParameterizedValue {
  std::string value;  // lower-cased: "form-data", "multipart/form-data"
  std::vector<std::pair<std::string, std::string>> parameters;  // names lower-cased, values unquoted

  const std::string* parameter(std::string_view lower_name) const;
};

// Quoted values may hold ";" and `\"`; an unterminated quote or a parameter without "=" is an error.
Result<ParameterizedValue> parse_parameterized(std::string_view text);

// RFC 8187 ext-value: "UTF-8''%C3%A9t%C3%A9.txt" → "été.txt" (UTF-8 or ISO-8859-1, turned into UTF-8).
std::optional<std::string> decode_ext_value(std::string_view text);

}  // namespace brisel::http
