/*
 * Builds the service's settings from environment variables laid over the defaults in Settings, and
 * makes the data folder ready for use. The first value that cannot be used ends the reading with
 * an error, so a caller gets complete settings or none. Reading the settings creates nothing on
 * disk; prepare_data_dir does that for the folder it is given.
 */
#include "settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace brisel::server {

namespace {
// An empty variable counts as unset, so BRISEL_PORT="" keeps the default port.
const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}
}  // namespace

Result<Settings> settings_from_environment() {
  Settings s;
  if (const char* host = env("BRISEL_HOST")) s.host = host;
  if (const char* port = env("BRISEL_PORT")) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port, port + std::strlen(port), value);
    // The whole text must be digits: "80x" parses as 80 but stops at the x and is refused. 0
    // passes, 65536 does not.
    if (ec != std::errc() || *end != '\0' || value > 65535)
      return brisel::error(fmt::format("BRISEL_PORT is not a port number: {}", port));
    s.port = static_cast<unsigned short>(value);
  }
  if (const char* dir = env("BRISEL_DATA_DIR")) {
    s.data_dir = dir;
  } else if (const char* home = env("HOME")) {
    s.data_dir = std::filesystem::path(home) / "Library" / "Application Support" / "BriselServer";
  } else {
    return brisel::error("BRISEL_DATA_DIR is not set and there is no HOME to put the data in");
  }
  if (const char* dir = env("BRISEL_STATIC_DIR")) s.static_dir = std::filesystem::path(dir);
  // Exactly "1" turns web mode on; "true" leaves it off.
  if (const char* mode = env("BRISEL_WEB_MODE")) s.web_mode = std::string_view(mode) == "1";
  if (const char* program = env("BRISEL_LITESTREAM")) s.backups_available = ::access(program, X_OK) == 0;
  return s;
}

Status prepare_data_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return brisel::error(fmt::format("cannot create the data folder {}: {}", dir.string(), ec.message()));
  // Only this user reads the documents kept there.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  auto probe = dir / ".write-test";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return brisel::error(fmt::format("the data folder {} is not writable: {}", dir.string(), std::strerror(errno)));
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

}  // namespace brisel::server
