/*
 * Builds menus as plain values and turns them into JSON. The factory functions fill a MenuItem
 * according to its kind, submenus collect such items, and the two to_json overloads walk the
 * finished menu from the outside in. Standard items travel by name only, and one table serves both
 * directions between enum value and name. Nothing here keeps state between calls.
 */
#include "shell/menu.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace brisel {

namespace {

// Both lookups scan this table, so a new enumerator needs a row and a larger array size. A size
// larger than the number of rows would add value-initialized entries, pairing About with an empty
// name.
constexpr std::array<std::pair<StandardItem, std::string_view>, 14> kNames{{
    {StandardItem::About, "about"},
    {StandardItem::Hide, "hide"},
    {StandardItem::HideOthers, "hide_others"},
    {StandardItem::ShowAll, "show_all"},
    {StandardItem::Quit, "quit"},
    {StandardItem::Undo, "undo"},
    {StandardItem::Redo, "redo"},
    {StandardItem::Cut, "cut"},
    {StandardItem::Copy, "copy"},
    {StandardItem::Paste, "paste"},
    {StandardItem::SelectAll, "select_all"},
    {StandardItem::Minimize, "minimize"},
    {StandardItem::Maximize, "maximize"},
    {StandardItem::CloseWindow, "close_window"},
}};

}  // namespace

std::string_view standard_item_name(StandardItem item) {
  for (const auto& [value, name] : kNames)
    if (value == item) return name;
  // A value without a row reads as "about" and raises no error.
  return "about";
}

// The match is exact and case-sensitive: "paste" gives Paste, while "Paste" gives nullopt.
std::optional<StandardItem> standard_item_from_name(std::string_view name) {
  for (const auto& [value, known] : kNames)
    if (known == name) return value;
  return std::nullopt;
}

MenuItem MenuItem::custom(std::string id, std::string text, bool enabled, std::string accelerator) {
  MenuItem item;
  item.kind = Kind::Custom;
  item.id = std::move(id);
  item.text = std::move(text);
  item.enabled = enabled;
  item.accelerator = std::move(accelerator);
  return item;
}

MenuItem MenuItem::standard_item(StandardItem standard) {
  MenuItem item;
  item.kind = Kind::Standard;
  item.standard = standard;
  return item;
}

// A default-constructed item already has Kind::Separator, so changing that default would change
// this function too.
MenuItem MenuItem::separator() { return MenuItem{}; }

nlohmann::json to_json(const MenuItem& item) {
  switch (item.kind) {
    case MenuItem::Kind::Separator: return {{"separator", true}};
    // Only the name is written; id, text, enabled and accelerator are left out for a standard
    // item.
    case MenuItem::Kind::Standard: return {{"standard", standard_item_name(item.standard)}};
    case MenuItem::Kind::Custom: break;
  }
  nlohmann::json out{{"id", item.id}, {"text", item.text}, {"enabled", item.enabled}};
  // The key is absent, not empty, when there is no accelerator.
  if (!item.accelerator.empty()) out["accelerator"] = item.accelerator;
  return out;
}

nlohmann::json to_json(const Menu& menu) {
  auto out = nlohmann::json::array();
  for (const auto& submenu : menu.submenus) {
    auto items = nlohmann::json::array();
    for (const auto& item : submenu.items) items.push_back(to_json(item));
    // A list of pairs that each start with a string becomes a JSON object, so each submenu is one
    // object with its items nested in order.
    out.push_back({{"text", submenu.text}, {"enabled", submenu.enabled}, {"items", std::move(items)}});
  }
  return out;
}

// The first submenu takes app_name as its title. All entries are standard items or separators, so
// none of them carries an id.
Menu platform_default_menu(const std::string& app_name) {
  using S = StandardItem;
  auto standard = [](S s) { return MenuItem::standard_item(s); };
  Menu menu;
  menu.submenus.push_back({app_name, true,
                           {standard(S::About), MenuItem::separator(), standard(S::Hide), standard(S::HideOthers),
                            standard(S::ShowAll), MenuItem::separator(), standard(S::Quit)}});
  menu.submenus.push_back({"File", true, {standard(S::CloseWindow)}});
  menu.submenus.push_back({"Edit", true,
                           {standard(S::Undo), standard(S::Redo), MenuItem::separator(), standard(S::Cut),
                            standard(S::Copy), standard(S::Paste), standard(S::SelectAll)}});
  menu.submenus.push_back({"Window", true,
                           {standard(S::Minimize), standard(S::Maximize), MenuItem::separator(),
                            standard(S::CloseWindow)}});
  return menu;
}

}  // namespace brisel
