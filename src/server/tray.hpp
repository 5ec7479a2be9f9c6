// The menu-bar item: open the service, the server's status line, an update check, quit.
#pragma once

#include <chrono>
#include <string>

#include "shell/app.hpp"

namespace brisel {

inline constexpr const char* kTrayId = "brisel-server-tray";
inline constexpr const char* kOpenUrl = "http://127.0.0.1:8741/";

struct TrayState {
  TrayHandle tray;
  MenuItemHandle status_item;
};

Status setup_tray(const AppHandle& app);
void on_tray_menu_event(const AppHandle& app, const std::string& item_id);

// The setters do nothing when the tray was never built.
void set_status_text(const AppHandle& app, const std::string& text);
void set_status_running(const AppHandle& app);
void set_tray_title(const AppHandle& app, const std::string& text);
// After `delay`, removes the title unless an update pass runs again by then.
void clear_tray_title_after(const AppHandle& app, std::chrono::nanoseconds delay);

void open_in_browser(const AppHandle& app, const std::string& url);

}  // namespace brisel
