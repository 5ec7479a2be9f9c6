// Native commands the page calls, and the table that registers them.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace brisel {

inline constexpr const char* kBackendUrl = "http://127.0.0.1:8741";
inline constexpr const char* kMainWindow = "main";

Result<nlohmann::json> get_backend_url(const AppHandle& app, const nlohmann::json& args);
Result<nlohmann::json> set_session_title(const AppHandle& app, const nlohmann::json& args);

// Every native command of the page bridge.
CommandTable native_commands();

}  // namespace brisel
