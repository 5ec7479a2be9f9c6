// Where things are: the running executable, its bundle's resources, the home and log folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/config.hpp"
#include "shell/result.hpp"

namespace brisel {

Result<std::filesystem::path> current_executable();
// The arguments this process was started with (without the program name).
std::vector<std::string> current_arguments();

// ../Resources from the executable's folder; fails when that folder does not exist.
Result<std::filesystem::path> resource_dir_of(const std::filesystem::path& executable);

// The value of HOME when it is set and valid UTF-8.
std::optional<std::string> home_dir();

// Library/Logs/<identifier> in the home folder (relative when HOME is unset).
std::filesystem::path log_directory(const Config& config);

}  // namespace brisel
