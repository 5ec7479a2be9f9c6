/*
 * Formats values for log lines and messages, and checks UTF-8. Validation and lossy conversion
 * share one decoder step that measures the sequence at a position and reports 0 for a bad one.
 */
#include "shell/text.hpp"

#include <cstring>

#include <fmt/format.h>

namespace brisel {

std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  // The unsigned type keeps bytes from 0x80 up out of the control range below, so UTF-8 text
  // passes through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string os_error_text(int errno_value) {
  char buffer[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* message = strerror_r(errno_value, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, errno_value);
}

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not valid.
size_t utf8_sequence_length(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrower second-byte ranges reject overlong forms (after E0 and F0), surrogates (after
    // ED) and code points above U+10FFFF (after F4).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and this test must come before the later
  // bytes are read.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t length = utf8_sequence_length(bytes, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Advancing by one byte gives each bad byte its own replacement: the cut-off pair E2 82
      // becomes two U+FFFD.
      ++i;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t length = utf8_sequence_length(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string duration_text(std::chrono::nanoseconds duration) {
  using namespace std::chrono;
  auto ns = duration.count();
  // Whole seconds are tested first so that they print as integers. 1,500,000,000 ns falls to the
  // next test and gives "1.5s", 300,000,000 ns gives "300ms", and 1,500,000 ns stays "1500000ns".
  // Zero gives "0s".
  if (ns % 1'000'000'000 == 0) return fmt::format("{}s", ns / 1'000'000'000);
  if (ns >= 1'000'000'000) return fmt::format("{}s", static_cast<double>(ns) / 1e9);
  if (ns % 1'000'000 == 0) return fmt::format("{}ms", ns / 1'000'000);
  return fmt::format("{}ns", ns);
}

}  // namespace brisel
