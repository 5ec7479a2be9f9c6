// Menus of the window shell: the application-wide menu and the tray's menu are made of these values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brisel {

// Items the shell provides with its own title, shortcut and action.
enum class StandardItem {
  About, Hide, HideOthers, ShowAll, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, Maximize, CloseWindow
};

std::string_view standard_item_name(StandardItem item);
std::optional<StandardItem> standard_item_from_name(std::string_view name);

struct MenuItem {
  enum class Kind { Custom, Standard, Separator };
  Kind kind = Kind::Separator;
  std::string id;
  std::string text;
  bool enabled = true;
  std::string accelerator;  // empty: none
  StandardItem standard = StandardItem::About;

  static MenuItem custom(std::string id, std::string text, bool enabled, std::string accelerator = {});
  static MenuItem standard_item(StandardItem item);
  static MenuItem separator();
};

struct Submenu {
  std::string text;
  bool enabled = true;
  std::vector<MenuItem> items;
};

struct Menu {
  std::vector<Submenu> submenus;
};

nlohmann::json to_json(const MenuItem& item);
nlohmann::json to_json(const Menu& menu);

// The menu the shell installs before the application replaces it.
Menu platform_default_menu(const std::string& app_name);

}  // namespace brisel
