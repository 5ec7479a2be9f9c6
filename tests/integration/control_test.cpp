// What a page and a user reach through the control socket: native commands, the application menu in
// two languages, the menus' items and the events sent to pages; clients that misbehave; a later launch
// that cannot reach the running instance.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "harness.hpp"
#include "shell/config.hpp"
#include "shell/headless/control_channel.hpp"

namespace brisel::integration {
namespace {

// The running instance's private folder, as the program finds it under the test's runtime folder.
fs::path control_folder(const fs::path& runtime_dir) { return runtime_dir / baked_identifier(); }

// A raw client of the control socket, for bytes brisel-ctl would never send.
int connect_raw(const fs::path& runtime_dir) {
  auto fd = headless::connect_control(control_folder(runtime_dir) / "control.sock", kDeadline);
  EXPECT_TRUE(fd) << fd.error();
  return fd ? *fd : -1;
}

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

TEST_F(ControlTest, HostileRequestsAreRefusedAndTheProgramGoesOn) {
  const json malformed{{"ok", false}, {"error", "malformed request"}};
  const std::vector<std::pair<std::string, json>> cases{
      {"not json", malformed},
      {R"(["state"])", malformed},
      {R"({"op":"state")", malformed},
      {R"({"op":7})", malformed},
      {"{\"op\":\"st\xffte\"}", malformed},
      {"{\"op\":\"invoke\",\"name\":\"set_session_title\",\"args\":{\"sessionName\":\"\xc3\x28\"}}", malformed},
      {"{\"op\":\"click\",\"id\":\"server-\xe9\"}", malformed},
      {R"({"op":"dance"})", {{"ok", false}, {"error", "unknown request \"dance\""}}},
  };
  int fd = connect_raw(runtime_dir);
  headless::LineReader answers(fd);
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(headless::send_line(fd, line));
    auto answer = answers.next();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(json::parse(*answer, nullptr, false), expected) << *answer;
  }
  ::close(fd);

  // A line past the bound is refused and its client dropped, whatever the client still sends.
  fd = connect_raw(runtime_dir);
  const std::string endless((1u << 20) + 8192, 'a');
  for (std::string_view rest(endless); !rest.empty();) {
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) break;  // dropped
    rest.remove_prefix(static_cast<size_t>(n));
  }
  headless::LineReader refusal(fd);
  auto answer = refusal.next();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(json::parse(*answer, nullptr, false),
            json({{"ok", false}, {"error", "request too long: the limit is 1048576 bytes"}}));
  EXPECT_FALSE(refusal.next()) << "the client is still connected";
  ::close(fd);

  EXPECT_EQ(status_text(), "Server status: running");
  expect_still_running();
}

TEST_F(ControlTest, AFloodingClientThatNeverReadsIsDroppedAndQuitStillWorks) {
  const long backend = records("brisel-server", "start").at(0)["pid"];
  int flooder = connect_raw(runtime_dir);
  ::fcntl(flooder, F_SETFL, ::fcntl(flooder, F_GETFL) | O_NONBLOCK);
  // Requests as fast as the program takes them, never a read, until the program hangs up.
  const std::string requests = [] {
    std::string many;
    for (int i = 0; i < 64; ++i) many += R"({"op":"state"})" "\n";
    return many;
  }();
  bool dropped = false;
  const auto give_up = std::chrono::steady_clock::now() + 4 * kDeadline;
  while (!dropped && std::chrono::steady_clock::now() < give_up) {
    ssize_t n = ::send(flooder, requests.data(), requests.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EAGAIN) {
      pollfd writable{flooder, POLLOUT, 0};
      ::poll(&writable, 1, 100);
    } else if (n < 0) {
      dropped = errno == EPIPE || errno == ECONNRESET;
      if (!dropped) ADD_FAILURE() << std::strerror(errno);
      break;
    }
  }
  // Another client is answered whatever the flooder did.
  EXPECT_EQ(status_text(), "Server status: running");
  EXPECT_TRUE(dropped) << "the flooding client is still connected";
  EXPECT_EQ(lines_containing("control client dropped: it does not read its answers").size(), 1u) << log_text();
  ::close(flooder);

  EXPECT_EQ(ctl({"click", "server-quit"}).status, 0);
  EXPECT_EQ(wait_exit(pid_), Ended(0));
  ASSERT_TRUE(wait_for_records("brisel-server", "exit", 1));
  EXPECT_EQ(signals_of("brisel-server", backend), std::vector<int>{15});
}

// A later launch finds the lock held by a process that does not answer on the socket.
class HandOverTest : public DesktopTest {};

TEST_F(HandOverTest, ALaunchThatCannotReachTheRunningInstanceEndsWithoutStartingAnything) {
  const fs::path folder = control_folder(runtime_dir);
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  int lock = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  // Nothing listens; then a socket that takes the connection and never answers.
  for (bool listening : {false, true}) {
    SCOPED_TRACE(listening ? "silent socket" : "no socket");
    int silent = -1;
    if (listening) {
      silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, (folder / "control.sock").c_str());
      ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
      ASSERT_EQ(::listen(silent, 4), 0);
    }
    const fs::path err = root / "desktop-0.err";  // the launch's standard error
    const size_t err_before = fs::exists(err) ? read_file(err).size() : 0;
    pid_t pid = launch();
    EXPECT_EQ(wait_exit(pid, 3 * kDeadline), Ended(1));
    const std::string message = "single_instance failed to notify the running instance - exiting: ";
    EXPECT_NE(read_file(err).find(message, err_before), std::string::npos) << read_file(err);
    if (silent >= 0) ::close(silent);
    ::unlink((folder / "control.sock").c_str());
  }
  const auto failures = lines_containing("single_instance failed to notify the running instance - exiting: ");
  ASSERT_EQ(failures.size(), 2u) << log_text();
  for (const auto& line : failures) EXPECT_EQ(line.level, "ERROR");
  EXPECT_NE(failures[1].message.find("no answer in time"), std::string::npos) << failures[1].message;
  EXPECT_TRUE(records("brisel-server", "start").empty()) << "a backend was started";
  EXPECT_FALSE(fs::exists(agent_file())) << "a launch agent was installed";
  ::close(lock);
}

}  // namespace
}  // namespace brisel::integration
