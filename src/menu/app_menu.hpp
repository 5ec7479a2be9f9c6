// The application-wide menu in English or French, the page's language switch, and the Settings event.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace brisel {

// Exactly "fr" gives French; anything else English.
Result<Menu> build_menu(const AppHandle& app, const std::string& locale);

// Native command: rebuilds and installs the menu for args.locale.
Result<nlohmann::json> set_menu_locale(const AppHandle& app, const nlohmann::json& args);

// Every menu event of the application; "settings" becomes the page event "open-settings".
void on_menu_event(const AppHandle& app, const std::string& item_id);

}  // namespace brisel
