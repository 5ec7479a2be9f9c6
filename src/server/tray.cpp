/*
 * Builds the menu-bar item, turns its menu choices into actions and lets other code change its
 * status line and title. setup_tray puts the handles into the app's managed state; the setters
 * look them up there on each call, so they may be called before the item exists. Quitting signals
 * the children first and then asks the event loop to end.
 */
#include "server/tray.hpp"

#include <memory>

#include "lib/targets.hpp"
#include "server/termination.hpp"
#include "server/update_cycle.hpp"
#include "shell/log.hpp"
#include "shell/runtime.hpp"

namespace brisel {

Status setup_tray(const AppHandle& app) {
  TrayBuilder builder;
  builder.id = kTrayId;
  builder.menu = {
      MenuItem::custom("server-open", "Open Brisel", true),
      MenuItem::custom("server-status", "Server status: starting", false),
      MenuItem::custom("server-check-updates", "Check for updates", true),
      MenuItem::separator(),
      MenuItem::custom("server-quit", "Quit Brisel Server", true),
  };
  builder.menu_on_left_click = true;
  builder.on_menu_event = on_tray_menu_event;
  if (auto icon = app.default_window_icon())
    builder.icon = std::move(icon);
  else
    builder.title = "Brisel";
  auto tray = app.build_tray(std::move(builder));
  if (!tray) return error(tray.error());
  // The tray id and item id together name the status line, so both must match the values given to
  // the builder above.
  app.manage(std::make_shared<TrayState>(TrayState{tray.value(), MenuItemHandle{kTrayId, "server-status"}}));
  return {};
}

void on_tray_menu_event(const AppHandle& app, const std::string& item_id) {
  if (item_id == "server-open") {
    open_in_browser(app, kOpenUrl);
  } else if (item_id == "server-check-updates") {
    run_update_check(app, "tray");
  } else if (item_id == "server-quit") {
    run_shutdown_sequence();
    app.exit(0);  // a successful exit: launchd leaves it alone
  }
}

void set_status_text(const AppHandle& app, const std::string& text) {
  auto state = app.try_state<TrayState>();
  if (!state) return;
  // A failed change costs only this log line; the callers are not told.
  if (auto set = app.set_menu_item_text(state->status_item, text); !set)
    log::warn(target::kServer, "[server-tray] failed to update status item: {}", set.error());
}

void set_status_running(const AppHandle& app) { set_status_text(app, "Server status: running"); }

void set_tray_title(const AppHandle& app, const std::string& text) {
  if (auto state = app.try_state<TrayState>()) (void)app.set_tray_title(state->tray, text);
}

void clear_tray_title_after(const AppHandle& app, std::chrono::nanoseconds delay) {
  spawn_thread([app, delay] {
    real_clock().sleep_for(delay);
    // A pass that finishes at 0 s has its title removed at 5 s; if another started at 3 s and
    // still runs, its progress title stays.
    if (UPDATE_IN_FLIGHT.load(std::memory_order_acquire)) return;  // that pass owns the title now
    if (auto state = app.try_state<TrayState>()) (void)app.set_tray_title(state->tray, std::nullopt);
  });
}

void open_in_browser(const AppHandle& app, const std::string& url) {
  if (auto opened = app.open_url(url); !opened)
    log::warn(target::kServer, "[server-tray] failed to open browser at {}: {}", url, opened.error());
}

}  // namespace brisel
