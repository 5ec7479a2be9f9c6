// The page's update command: check the manifest, download, verify and install a newer bundle.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace brisel {

inline constexpr const char* kLocationPrefix = "Mise à jour impossible : droits insuffisants";

// The routine behind the command and every server update pass: the new version when one was
// installed, none when there is no newer version, or the failure's text.
Result<std::optional<std::string>> run_update_routine(const AppHandle& app);

// Native command: {"status":"no-update"} or {"status":"installed","version":…}.
Result<nlohmann::json> check_and_install_update(const AppHandle& app, const nlohmann::json& args);

// The running application bundle (three folders above the executable, named *.app), or none.
std::optional<std::filesystem::path> current_bundle();
// The French location message when this account cannot replace the bundle, or none.
std::optional<std::string> install_location_problem(const std::filesystem::path& bundle);

}  // namespace brisel
