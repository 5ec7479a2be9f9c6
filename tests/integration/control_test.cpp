// What a page and a user reach through the control socket: native commands, the application menu in
// two languages, the menus' items and the events sent to pages.
#include <sys/wait.h>

#include <sstream>

#include "harness.hpp"

namespace brisel::integration {
namespace {

class ControlTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (HasFatalFailure()) return;
    pid_ = launch();
    ASSERT_TRUE(wait_for_log("FastAPI backend is ready")) << log_text();
  }
  void expect_still_running() {
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "the program has ended";
  }
  pid_t pid_ = -1;
};

TEST_F(ControlTest, NativeCommandsAnswerOrFailWithoutChangingAnything) {
  const json before = state();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;        // exact standard output
    std::string err_parts;  // text that standard error contains
  };
  const std::vector<Case> cases{
      {{"invoke", "get_backend_url"}, 0, "\"http://127.0.0.1:8741\"\n", ""},
      {{"invoke", "set_session_title", R"({"sessionName":"Dossier 7"})"}, 0, "null\n", ""},
      {{"invoke", "no_such_command"}, 1, "", "no_such_command not found"},
      {{"invoke", "set_menu_locale"}, 1, "", "locale"},
      {{"invoke", "set_menu_locale", R"({"locale":3})"}, 1, "", "locale"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    auto result = ctl(c.args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_NE(result.err.find(c.err_parts), std::string::npos) << result.err;
  }
  EXPECT_EQ(state(), before);
  expect_still_running();
}

TEST_F(ControlTest, MenuLocaleIsFrenchOnlyForExactlyFr) {
  const json french = app_menu("Réglages…", "Édition", "Fenêtre");
  const json english = app_menu("Settings…", "Edit", "Window");
  const std::vector<std::pair<std::string, json>> cases{
      {"fr", french}, {"en", english}, {"fr", french}, {"", english},
      {"FR", english}, {"fr", french}, {"fr", french}, {"fr-FR", english},
  };
  for (const auto& [locale, menu] : cases) {
    SCOPED_TRACE("locale \"" + locale + "\"");
    auto result = ctl({"invoke", "set_menu_locale", json{{"locale", locale}}.dump()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "null\n");
    EXPECT_EQ(state()["menu"], menu);
  }
}

TEST_F(ControlTest, MenuItemsAreChosenOnlyWhenTheyExistAndAreEnabled) {
  const json before = state();
  const std::vector<std::pair<std::string, int>> cases{
      {"server-status", 1},        // the status line is read-only
      {"no-such-item", 1},         //
      {"standard:no_such_item", 1},  //
      {"standard:about", 0},       //
      {"server-open", 0},          //
  };
  for (const auto& [id, status] : cases) {
    SCOPED_TRACE(id);
    auto result = ctl({"click", id});
    EXPECT_EQ(result.status, status) << result.err;
  }
  // "Open Brisel" hands the backend's root to the browser.
  ASSERT_TRUE(wait_for_records("xdg-open", "start", 1));
  auto opened = records("xdg-open", "start");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["args"], json({"http://127.0.0.1:8741/"}));
  EXPECT_EQ(state(), before);
  expect_still_running();
}

TEST_F(ControlTest, SettingsItemSendsOneOpenSettingsEventAndStandardItemsNone) {
  fs::path output;
  start_event_stream(output);
  auto events = [&] {
    std::vector<std::string> out;
    std::stringstream text(read_file(output));
    for (std::string line; std::getline(text, line);) out.push_back(line);
    return out;
  };
  // The stream subscribes on its own schedule: choose Settings until it has seen one event.
  bool listening = false;
  for (int attempt = 0; attempt < 10 && !listening; ++attempt) {
    ASSERT_EQ(ctl({"click", "settings"}).status, 0);
    listening = poll_until([&] { return !events().empty(); }, 2s);
  }
  ASSERT_TRUE(listening) << "no event reached brisel-ctl events";
  const size_t seen = events().size();

  EXPECT_EQ(ctl({"click", "standard:about"}).status, 0);
  EXPECT_EQ(ctl({"click", "standard:copy"}).status, 0);
  EXPECT_EQ(ctl({"click", "settings"}).status, 0);
  ASSERT_TRUE(poll_until([&] { return events().size() >= seen + 1; })) << read_file(output);
  EXPECT_FALSE(poll_until([&] { return events().size() > seen + 1; }, 500ms)) << read_file(output);
  // Events arrive in order, so a line from a standard item would show up before the last one.
  for (const auto& line : events()) EXPECT_EQ(line, R"({"event":"open-settings","payload":null})");
  expect_still_running();
}

}  // namespace
}  // namespace brisel::integration
