/*
 * Takes apart header values such as form-data; name="a"; filename="b.txt" into a main value and a
 * list of named parameters. parse_parameterized() lowers the main value and the names but leaves
 * parameter values as sent, and fails as a whole at the first malformed parameter. It does not
 * decode extended values; the caller passes those to decode_ext_value() itself.
 */
#include "http/header_parameters.hpp"

#include "http/request_target.hpp"
#include "http/text_case.hpp"

namespace brisel::http {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Each byte is the code point of the same number.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Two bytes are enough up to 0xFF: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

// Names are compared exactly, so the argument must be lower case. Of duplicates the first wins,
// and the pointer stays valid only while the parameters are unchanged.
const std::string* ParameterizedValue::parameter(std::string_view lower_name) const {
  for (const auto& [name, value] : parameters)
    if (name == lower_name) return &value;
  return nullptr;
}

Result<ParameterizedValue> parse_parameterized(std::string_view text) {
  ParameterizedValue result;
  auto semicolon = text.find(';');
  result.value = to_lower_ascii(trim_spaces(text.substr(0, semicolon)));
  if (semicolon == std::string_view::npos) return result;
  std::size_t at = semicolon + 1;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at == text.size()) break;
    // Empty parts, as in "a;;b=1", are skipped.
    if (text[at] == ';') {
      ++at;
      continue;
    }
    auto equals = text.find('=', at);
    auto next_semicolon = text.find(';', at);
    // The equals sign must belong to this parameter: in "a; b; c=1" the one found from b lies past
    // the next semicolon, so b is an error. Without a further semicolon npos is the largest value
    // and the comparison passes.
    if (equals == std::string_view::npos || equals > next_semicolon)
      return error("a header parameter has no value: " + std::string(text.substr(at, next_semicolon - at)));
    std::string name = to_lower_ascii(trim_spaces(text.substr(at, equals - at)));
    at = equals + 1;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::string value;
    if (at < text.size() && text[at] == '"') {
      ++at;
      bool closed = false;
      // A semicolon inside the quotes is part of the value.
      while (at < text.size()) {
        char c = text[at++];
        if (c == '"') {
          closed = true;
          break;
        }
        // Only \" and \\ are escapes: browsers send Windows paths with bare backslashes.
        if (c == '\\' && at < text.size() && (text[at] == '"' || text[at] == '\\')) c = text[at++];
        value.push_back(c);
      }
      if (!closed) return error("a quoted header parameter is not closed: " + name);
      while (at < text.size() && text[at] != ';') {
        if (text[at] != ' ' && text[at] != '\t') return error("text after a quoted header parameter: " + name);
        ++at;
      }
    } else {
      auto end = text.find(';', at);
      // An unquoted value may be empty: "a=" gives an empty string.
      value = std::string(trim_spaces(text.substr(at, end == std::string_view::npos ? end : end - at)));
      at = end == std::string_view::npos ? text.size() : end;
    }
    if (name.empty()) return error("a header parameter has no name");
    result.parameters.emplace_back(std::move(name), std::move(value));
  }
  return result;
}

// Expects charset'language'text and ignores the language: UTF-8'en'%C3%A9 gives the two bytes of
// é. Charsets other than the two below give nothing.
std::optional<std::string> decode_ext_value(std::string_view text) {
  auto first = text.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view charset = text.substr(0, first);
  std::string_view encoded = text.substr(second + 1);
  // One broken escape, such as "%4" at the end or "%zz", rejects the whole value before anything
  // is decoded.
  for (std::size_t i = 0; i < encoded.size(); ++i)
    if (encoded[i] == '%' && (i + 2 >= encoded.size() || !is_hex(encoded[i + 1]) || !is_hex(encoded[i + 2])))
      return std::nullopt;
  std::string bytes = percent_decode(encoded);
  if (equals_ignoring_case(charset, "utf-8")) return bytes;
  if (equals_ignoring_case(charset, "iso-8859-1")) return latin1_to_utf8(bytes);
  return std::nullopt;
}

}  // namespace brisel::http
