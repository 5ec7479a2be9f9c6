// The window shell: the application handle and the builder that assembles and runs the application.
// Public operations check their arguments and hand the platform's part to the backend (shell/backend.hpp);
// calls made off the main thread are carried to it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/config.hpp"
#include "shell/menu.hpp"
#include "shell/result.hpp"

namespace brisel {

struct AppCore;
class AppHandle;

enum class ActivationPolicy { Regular, Accessory, Prohibited };
enum class RunEvent { Ready, Exit };

struct TrayHandle {
  std::string id;
};

struct MenuItemHandle {
  std::string tray_id;
  std::string item_id;
};

struct WindowHandle {
  std::string label;
};

using MenuEventHandler = std::function<void(const AppHandle&, const std::string& item_id)>;

struct TrayBuilder {
  std::string id;
  std::vector<MenuItem> menu;
  bool menu_on_left_click = false;
  std::optional<Icon> icon;
  std::optional<std::string> title;
  MenuEventHandler on_menu_event;
};

// A native command of the page bridge: the application handle and the argument object in, a JSON
// value (null when there is nothing to say) or an error text out.
using NativeCommand = std::function<Result<nlohmann::json>(const AppHandle&, const nlohmann::json& args)>;
using CommandTable = std::map<std::string, NativeCommand>;

// Copyable, usable from any thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  const Config& config() const;
  // ../Resources beside the executable's folder; fails when that folder does not exist.
  Result<std::filesystem::path> resource_dir() const;
  std::optional<Icon> default_window_icon() const;

  Status set_menu(Menu menu) const;
  void set_activation_policy(ActivationPolicy policy) const;
  Result<TrayHandle> build_tray(TrayBuilder builder) const;
  Status set_tray_title(const TrayHandle& tray, std::optional<std::string> title) const;
  Status set_menu_item_text(const MenuItemHandle& item, std::string text) const;

  std::optional<WindowHandle> get_window(const std::string& label) const;
  Status set_window_title(const WindowHandle& window, std::string title) const;
  Status focus_window(const WindowHandle& window) const;

  // Sends an event to every listener of the page bridge.
  Status emit(const std::string& event, nlohmann::json payload) const;
  // Runs a native command as a task; `done` receives its outcome on the main thread.
  void invoke(const std::string& name, nlohmann::json args,
              std::function<void(Result<nlohmann::json>)> done) const;

  Status open_url(const std::string& url) const;

  // Ends the event loop: the Exit event runs, the facilities clean up, and the process ends with `code`.
  void exit(int code) const;
  // Like exit(0), and the same executable is started again with the same arguments first.
  void restart() const;

  // Managed state: one value per type, living as long as the application.
  template <class T>
  void manage(std::shared_ptr<T> value) const {
    put_state(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(get_state(std::type_index(typeid(T))));
  }

  AppCore& core() const { return *core_; }

 private:
  void put_state(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> get_state(std::type_index type) const;

  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  Builder& logging();  // standard output and Library/Logs/<identifier>/<product>.log
  Builder& dialogs();
  Builder& files();
  Builder& updater();
  Builder& process();
  Builder& single_instance(std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>);
  Builder& commands(CommandTable table);
  Builder& setup(std::function<Status(const AppHandle&)> hook);
  Builder& on_menu_event(MenuEventHandler listener);

  // Creates the event loop with the default menu and initialises the facilities; a second instance
  // hands over to the first and ends here with status 0.
  Result<AppHandle> build(Config config);

 private:
  std::shared_ptr<AppCore> core_;
  bool log_ = false;
  std::vector<std::string> enabled_;
  std::function<void(const AppHandle&, std::vector<std::string>, std::string)> single_instance_;
  CommandTable commands_;
  std::function<Status(const AppHandle&)> setup_;
  std::vector<MenuEventHandler> menu_listeners_;
};

// Runs the event loop on this (the main) thread and never returns.
[[noreturn]] void run_app(const AppHandle& app, std::function<void(const AppHandle&, RunEvent)> on_run_event);

}  // namespace brisel
