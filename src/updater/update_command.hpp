// The page's update command: check the manifest, download, verify and install a newer bundle.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace brisel {

Result<nlohmann::json> check_and_install_update(const AppHandle& app, const nlohmann::json& args);

}  // namespace brisel
