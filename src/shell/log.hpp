// The logging facility: "[{date}][{time}][{target}][{level}] {message}" in UTC, to standard output
// and to one log file that starts afresh instead of growing past 40000 bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "shell/result.hpp"

namespace brisel::log {

enum class Level { Error, Warn, Info, Debug, Trace };

inline constexpr std::uint64_t kFileSizeLimit = 40000;

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when);

// Before a batch is appended: a non-empty file that the batch would take past the limit starts afresh.
bool file_must_restart(std::uint64_t current_size, std::uint64_t batch_size);

// Opens (creating its folder with parents) the log file; until then lines go to standard output only.
Status open_file(const std::filesystem::path& directory, const std::string& file_name);
void close_file();

// Records below Info are dropped.
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Info, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace brisel::log
