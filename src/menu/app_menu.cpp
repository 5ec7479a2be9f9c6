/*
 * Builds the application menu and handles its one custom item. A language switch builds a whole
 * new menu and installs it in place of changing single items; no locale is remembered here.
 */
#include "menu/app_menu.hpp"

namespace brisel {

namespace {

// Only these texts are translated here; standard items are passed as a kind, without a text.
struct MenuTexts {
  const char* settings;
  const char* edit;
  const char* window;
};

constexpr MenuTexts kEnglish{"Settings…", "Edit", "Window"};
constexpr MenuTexts kFrench{"Réglages…", "Édition", "Fenêtre"};

}  // namespace

Result<Menu> build_menu(const AppHandle&, const std::string& locale) {
  // An exact match: "fr-CA" or "FR" falls to English.
  const MenuTexts& texts = locale == "fr" ? kFrench : kEnglish;
  using S = StandardItem;
  auto standard = [](S item) { return MenuItem::standard_item(item); };
  auto separator = MenuItem::separator;
  Menu menu;
  // The id "settings" has to stay the same as the one on_menu_event compares with, whatever the
  // language.
  menu.submenus.push_back({"Brisel",
                           true,
                           {standard(S::About), separator(), MenuItem::custom("settings", texts.settings, true, "CmdOrCtrl+,"),
                            separator(), standard(S::Hide), standard(S::HideOthers), standard(S::ShowAll), separator(),
                            standard(S::Quit)}});
  menu.submenus.push_back({texts.edit,
                           true,
                           {standard(S::Undo), standard(S::Redo), separator(), standard(S::Cut), standard(S::Copy),
                            standard(S::Paste), standard(S::SelectAll)}});
  menu.submenus.push_back(
      {texts.window, true, {standard(S::Minimize), standard(S::Maximize), separator(), standard(S::CloseWindow)}});
  return menu;
}

Result<nlohmann::json> set_menu_locale(const AppHandle& app, const nlohmann::json& args) {
  auto locale = args.find("locale");
  // On arguments that are not an object, find also gives end(), so null or an array ends in this
  // same error.
  if (locale == args.end() || !locale->is_string())
    return error("invalid args `locale` for command `set_menu_locale`: expected a text");
  auto menu = build_menu(app, locale->get<std::string>());
  if (!menu) return error(menu.error());
  // Reached only with a complete menu, so a failed build leaves the installed one alone.
  if (auto installed = app.set_menu(std::move(menu.value())); !installed) return error(installed.error());
  return nlohmann::json(nullptr);
}

void on_menu_event(const AppHandle& app, const std::string& item_id) {
  if (item_id == "settings") (void)app.emit("open-settings", nullptr);  // a lost event is not an error
}

}  // namespace brisel
