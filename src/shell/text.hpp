// Small text helpers shared by log lines: quoted paths, system error texts, durations.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace brisel {

// A value in double quotes with backslash escapes (quotes, backslashes, control characters).
std::string in_quotes(std::string_view text);
inline std::string in_quotes(const std::string& text) { return in_quotes(std::string_view(text)); }
inline std::string in_quotes(const char* text) { return in_quotes(std::string_view(text)); }
inline std::string in_quotes(const std::filesystem::path& path) { return in_quotes(std::string_view(path.native())); }

// The system's words for an errno value followed by its number: "Permission denied (os error 13)".
std::string os_error_text(int errno_value);

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// "120s", "5s", "1.5s", "300ms": a duration in its shortest exact unit.
std::string duration_text(std::chrono::nanoseconds duration);

}  // namespace brisel
