/*
 * Compares the menu that build_menu gives for a locale, turned into JSON, with a hand-written one,
 * and checks that set_menu_locale refuses malformed arguments. One equality covers texts, item
 * order, separators and accelerators. Both functions get a null AppHandle, so no running
 * application is involved.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "menu/app_menu.hpp"

namespace brisel {
namespace {

using nlohmann::json;

json menu_for(const std::string& locale) {
  auto menu = build_menu(AppHandle(nullptr), locale);
  EXPECT_TRUE(menu.ok());
  return to_json(menu.value());
}

// Only these three texts vary by language. They are spliced into the JSON unescaped, so a quote or
// backslash in one would break the parse.
json expected_menu(const std::string& settings, const std::string& edit, const std::string& window) {
  return json::parse(R"([
    {"text":"Brisel","enabled":true,"items":[{"standard":"about"},{"separator":true},
      {"id":"settings","text":")" + settings + R"(","enabled":true,"accelerator":"CmdOrCtrl+,"},
      {"separator":true},{"standard":"hide"},{"standard":"hide_others"},{"standard":"show_all"},
      {"separator":true},{"standard":"quit"}]},
    {"text":")" + edit + R"(","enabled":true,"items":[{"standard":"undo"},{"standard":"redo"},{"separator":true},
      {"standard":"cut"},{"standard":"copy"},{"standard":"paste"},{"standard":"select_all"}]},
    {"text":")" + window + R"(","enabled":true,"items":[{"standard":"minimize"},{"standard":"maximize"},
      {"separator":true},{"standard":"close_window"}]}
  ])");
}

TEST(AppMenu, OnlyExactlyFrGivesFrench) {
  const json english = expected_menu("Settings…", "Edit", "Window");
  const json french = expected_menu("Réglages…", "Édition", "Fenêtre");
  struct Case {
    std::string locale;
    const json* menu;
  };
  // Another case, a region suffix, a leading space and an empty locale must all fall back to
  // English.
  const Case cases[] = {{"fr", &french}, {"en", &english}, {"", &english}, {"FR", &english}, {"fr-FR", &english},
                        {" fr", &english}};
  for (const auto& c : cases) EXPECT_EQ(menu_for(c.locale), *c.menu) << "locale \"" << c.locale << "\"";
}

TEST(AppMenu, SettingsTextsEndWithOneEllipsisCharacter) {
  for (const char* locale : {"en", "fr"}) {
    // Item 2 of the first menu is the settings entry, after "about" and a separator.
    std::string text = menu_for(locale)[0]["items"][2]["text"];
    // The ellipsis U+2026 takes three bytes in UTF-8, hence the last three.
    EXPECT_EQ(text.substr(text.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(text.find("..."), std::string::npos);
  }
}

TEST(AppMenu, SetMenuLocaleRejectsArgumentsThatAreNotAText) {
  // The key missing, a number, and null.
  for (const json& args : {json::object(), json{{"locale", 3}}, json{{"locale", nullptr}}}) {
    auto outcome = set_menu_locale(AppHandle(nullptr), args);
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().find("locale"), std::string::npos);
  }
}

}  // namespace
}  // namespace brisel
