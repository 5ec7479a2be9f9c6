/*
 * Finds the process's own location and arguments through /proc, and derives folders from the
 * executable path, HOME and the configuration. Failures to resolve the executable or its resources
 * come back as error results, while unreadable arguments simply give an empty list.
 */
#include "shell/paths.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "shell/text.hpp"

namespace brisel {

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return error(os_error_text(ec.value()));
  return path;
}

std::vector<std::string> current_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  // Arguments end in a NUL byte, and empty ones are kept: "a\0\0b\0" splits into "a", "" and "b",
  // and the erase below then drops "a".
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

Result<std::filesystem::path> resource_dir_of(const std::filesystem::path& executable) {
  // Normalizing is purely textual: /opt/x/bin/app gives /opt/x/Resources.
  auto dir = (executable.parent_path() / ".." / "Resources").lexically_normal();
  std::error_code ec;
  // A path that exists but is not a directory leaves ec clear, so ENOENT stands in for the reason.
  if (!std::filesystem::is_directory(dir, ec))
    return error(fmt::format("no resource directory at {}: {}", in_quotes(dir), os_error_text(ec ? ec.value() : ENOENT)));
  return dir;
}

std::optional<std::string> home_dir() {
  const char* home = std::getenv("HOME");
  if (!home || !is_valid_utf8(home)) return std::nullopt;
  return std::string(home);
}

std::filesystem::path log_directory(const Config& config) {
  std::filesystem::path base = home_dir().value_or("");
  return base / "Library" / "Logs" / config.identifier;
}

}  // namespace brisel
