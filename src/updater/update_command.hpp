// The page's update command: check the manifest, download, verify and install a newer bundle.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace brisel {

inline constexpr const char* kLocationPrefix = "Mise à jour impossible : droits insuffisants";
// The page's answer while another update flow (tray, nightly pass or another page request) runs.
inline constexpr const char* kUpdateInProgress = "Une mise à jour est déjà en cours.";

// The routine behind the command and every server update pass: the new version when one was
// installed, none when there is no newer version, or the failure's text.
Result<std::optional<std::string>> run_update_routine(const AppHandle& app);

// Native command: {"status":"no-update"} or {"status":"installed","version":…}; refused at once while
// another update flow runs.
Result<nlohmann::json> check_and_install_update(const AppHandle& app, const nlohmann::json& args);

// The running application bundle (three folders above the executable, named *.app), or none.
std::optional<std::filesystem::path> current_bundle();
// Whether this account may write a folder: 0, or the errno of the refusal.
using WriteAccessTest = std::function<int(const std::filesystem::path& folder)>;
// The operating system's access test (access(2) with W_OK).
int os_write_access(const std::filesystem::path& folder);

// The French location message when this account cannot replace the bundle, or none.
std::optional<std::string> install_location_problem(const std::filesystem::path& bundle,
                                                    const WriteAccessTest& can_write = os_write_access);

}  // namespace brisel
