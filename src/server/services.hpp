// Caddy and Litestream: started from the resources once their configuration files appear in the
// server data folder, then kept running by their supervisors.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace brisel {

// Library/Application Support/BriselServer in the home folder; relative "BriselServer" without HOME.
std::filesystem::path server_data_dir();

std::optional<std::filesystem::path> resource_binary(const AppHandle& app, const std::string& directory,
                                                     const std::string& name);

void start_caddy(const AppHandle& app);
void start_litestream(const AppHandle& app);

// Launches the configuration watcher and returns at once.
void start_children_when_configured(const AppHandle& app);

}  // namespace brisel
