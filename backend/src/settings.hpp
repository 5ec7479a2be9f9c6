// The service's settings, from its environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shell/result.hpp"

namespace brisel::server {

struct Settings {
  std::string host = "127.0.0.1";
  unsigned short port = 8741;
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> static_dir;  // served at "/" in web mode
  bool web_mode = false;
  // A Litestream program came with this installation, so backups set up here will run.
  bool backups_available = false;
};

// BRISEL_HOST, BRISEL_PORT, BRISEL_DATA_DIR (default: the desktop program's server data folder),
// BRISEL_STATIC_DIR, BRISEL_WEB_MODE ("1"), BRISEL_LITESTREAM (the bundled Litestream, when there is one).
Result<Settings> settings_from_environment();

// Creates the data folder and proves that it can be written.
Status prepare_data_dir(const std::filesystem::path& dir);

}  // namespace brisel::server
