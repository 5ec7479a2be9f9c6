// Start-up: the order of the first lines, the state the program shows, the backend's start and its
// readiness probe, and a second launch.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <ctime>
#include <future>
#include <iomanip>
#include <fstream>
#include <sstream>
#include <thread>

#include "fastapi/backend.hpp"
#include "harness.hpp"
#include "shell/process.hpp"
#include "shell/runtime.hpp"

namespace brisel::integration {
namespace {

constexpr const char* kLib = "brisel_desktop_lib";
constexpr const char* kFastapi = "brisel_desktop_lib::fastapi";
constexpr const char* kServer = "brisel_desktop_lib::server";

// Expected messages are built with this because the log shows paths in double quotes. Nothing
// inside the path is escaped.
std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// Seconds since the epoch of a line's UTC date and time.
std::time_t line_time(const LogLine& line) {
  // Zeroed first, because get_time sets only the fields that its format names.
  std::tm parts{};
  std::istringstream in(line.date + " " + line.time);
  in >> std::get_time(&parts, "%Y-%m-%d %H:%M:%S");
  // timegm takes the fields as UTC whatever TZ says, where mktime would apply the local zone. A
  // text that does not parse gives 0, far below any start time, so the caller's range check fails.
  return in.fail() ? 0 : timegm(&parts);
}

// The whole tray as the state reports it, with only the status text left open. It is compared as
// one JSON value, so a missing, added or reordered item or a changed flag fails the test.
json tray_with_status(const std::string& status) {
  return {{"id", "brisel-server-tray"},
          {"title", nullptr},
          {"icon", true},
          {"menu_on_left_click", true},
          {"items",
           {{{"id", "server-open"}, {"text", "Open Brisel"}, {"enabled", true}},
            {{"id", "server-status"}, {"text", status}, {"enabled", false}},
            {{"id", "server-check-updates"}, {"text", "Check for updates"}, {"enabled", true}},
            {{"separator", true}},
            {{"id", "server-quit"}, {"text", "Quit Brisel Server"}, {"enabled", true}}}}};
}

using StartupTest = DesktopTest;

TEST_F(StartupTest, FirstStartLogsItsStepsInOrderAndEndsWithTheServerRunning) {
  // A clock far from UTC: the log must still carry UTC dates and times.
  env_changes["TZ"] = "<+14>-14";
  // Keeps the backend from being ready at once, which leaves time to see the tray while it still
  // says "starting".
  set_behaviour("brisel-server", "healthy-after 2\n");
  // Taken before the launch, so no line of this run can be older. The checks below allow 2 s more
  // on either side.
  const std::time_t started = std::time(nullptr);
  pid_t pid = launch();
  ASSERT_TRUE(wait_for_log("Waiting for backend to become ready...")) << log_text();
  json warming = state();
  EXPECT_EQ(warming["tray"], tray_with_status("Server status: starting"));

  ASSERT_TRUE(wait_for_log("[server] watching")) << log_text();
  struct Expected {
    const char* target;
    const char* level;
    std::string message;
  };
  const fs::path backend = resources_of(bundle) / "brisel-server" / "brisel-server";
  const std::vector<Expected> expected{
      {kServer, "INFO", "[launch-agent] installed and loaded " + quoted(agent_file())},
      {kFastapi, "INFO", "Starting bundled server: " + quoted(backend)},
      {kFastapi, "INFO", "Waiting for backend to become ready..."},
      {kFastapi, "INFO", "Backend is ready on port 8741"},
      {kLib, "INFO", "FastAPI backend is ready"},
      {kServer, "INFO", "[server] watching " + quoted(data_dir()) + " for litestream.yml / Caddyfile"},
  };
  auto lines = log_lines();
  size_t next = 0;
  for (const auto& want : expected) {
    SCOPED_TRACE(want.message);
    // Counted over the whole log, because the ordered walk alone would not notice a message logged
    // twice.
    EXPECT_EQ(lines_equal(want.message).size(), 1u);
    while (next < lines.size() && lines[next].message != want.message) ++next;
    // Must stop the test here: the checks below read lines[next], which does not exist once the
    // walk has run off the end.
    ASSERT_LT(next, lines.size()) << "missing or out of order\n" << log_text();
    EXPECT_EQ(lines[next].target, want.target);
    EXPECT_EQ(lines[next].level, want.level);
    ++next;
  }
  for (const auto& line : lines) {
    // A line in local time would fail here: with TZ at UTC+14 its text, read as UTC, lies 14 *
    // 3600 = 50400 s ahead, far beyond the 2 s of slack.
    EXPECT_GE(line_time(line), started - 2) << line.date << " " << line.time;
    EXPECT_LE(line_time(line), std::time(nullptr) + 2) << line.date << " " << line.time;
  }
  // Standard output carries the same lines as the file.
  const std::string out = read_file(root / "desktop-0.out");
  // Checked one way only: each line of the file must appear somewhere in the output, which may
  // hold more.
  std::istringstream file_lines(log_text());
  for (std::string line; std::getline(file_lines, line);) EXPECT_NE(out.find(line), std::string::npos) << line;

  json running = state();
  // On macOS an accessory application has no Dock icon, which suits a program that starts with a
  // tray and no window.
  EXPECT_EQ(running["activation_policy"], "accessory");
  EXPECT_EQ(running["windows"], json::array());
  EXPECT_EQ(running["menu"], app_menu("Settings…", "Edit", "Window"));
  EXPECT_EQ(running["tray"], tray_with_status("Server status: running"));

  terminate(pid);
  EXPECT_EQ(wait_exit(pid), Ended(0));
}

TEST_F(StartupTest, MissingBackendIsOneErrorAndNothingElseStarts) {
  fs::path without = make_bundle(root / "without-backend", {.backend = false});
  // Both configuration files are there, so the missing Caddy and Litestream starts checked at the
  // end come from the failed backend and not from a missing file.
  write_data_file("Caddyfile");
  write_data_file("litestream.yml");
  pid_t pid = launch(without);
  ASSERT_TRUE(wait_for_log("Failed to start FastAPI backend")) << log_text();

  // The path stands without quotes in this message, unlike in the "Starting bundled server" line.
  const std::string expected = "Failed to start FastAPI backend: Bundled server binary not found at: " +
                               (resources_of(without) / "brisel-server" / "brisel-server").string();
  auto errors = lines_containing("Failed to start FastAPI backend");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, expected);
  EXPECT_EQ(errors[0].level, "ERROR");
  EXPECT_EQ(errors[0].target, kLib);
  // index_of gives -1 when no line matches. The steps that follow a successful start must not have
  // been logged.
  EXPECT_EQ(index_of("Starting bundled server"), -1);
  EXPECT_EQ(index_of("Waiting for backend"), -1);
  EXPECT_EQ(index_of("[server] watching"), -1);
  EXPECT_EQ(index_of("[auto-update]"), -1);
  // A failed start leaves the status text as it was; there is no separate text for the failure.
  EXPECT_EQ(status_text(), "Server status: starting");

  // Quitting with nothing started stops nothing and still ends well.
  EXPECT_EQ(ctl({"click", "server-quit"}).status, 0);
  EXPECT_EQ(wait_exit(pid), Ended(0));
  // The two searches cover different lines: supervised programs are logged with "stopping", the
  // backend with "Stopping backend".
  EXPECT_TRUE(lines_containing("stopping").empty()) << log_text();
  EXPECT_TRUE(lines_containing("Stopping backend").empty()) << log_text();
  EXPECT_TRUE(records("caddy").empty());
  EXPECT_TRUE(records("litestream").empty());
}

// index_html needs static_dir. Without the folder no page is written, yet the test would still
// expect BRISEL_STATIC_DIR to be set.
struct PageCase {
  const char* name;
  bool static_dir;
  bool index_html;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PageCase. Without it a failure would show the raw bytes of the parameter.
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class BackendStartTest : public DesktopTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(BackendStartTest, BackendGetsItsEnvironmentGroupAndMode) {
  const PageCase& page = GetParam();
  // Built without a page, so that each case adds exactly the files it is about.
  fs::path app = make_bundle(root / "app", {.static_page = false});
  fs::path static_dir = resources_of(app) / "static";
  if (page.static_dir) {
    fs::create_directories(static_dir);
    // The case without index.html still gets a file in the folder, which shows that the page
    // decides and not a folder that merely exists or has content.
    write_file(static_dir / (page.index_html ? "index.html" : "app.js"), "<!doctype html>\n");
  }
  fs::path backend = resources_of(app) / "brisel-server" / "brisel-server";
  // Takes the execute bits away. The program has to put them back before it can start the backend,
  // and the mode is checked as 0755 once the backend is ready.
  fs::permissions(backend, fs::perms(0644), fs::perm_options::replace);

  pid_t pid = launch(app);
  ASSERT_TRUE(wait_for_log("FastAPI backend is ready")) << log_text();
  EXPECT_EQ(fs::status(backend).permissions(), fs::perms(0755));

  auto starts = records("brisel-server", "start");
  ASSERT_EQ(starts.size(), 1u);
  const json& start = starts[0];
  EXPECT_EQ(start["args"], json::array());
  // A group of its own lets one signal to the negative pid reach the backend together with its
  // helpers.
  EXPECT_EQ(start["pgid"], start["pid"]) << "the backend leads its own process group";
  // The backend is a direct child, with no shell in between, so the program can wait for it and
  // knows its real pid.
  EXPECT_EQ(start["ppid"], pid);
  EXPECT_EQ(start["cwd"], root.string());
  const json& env = start["env"];
  // value() gives the empty default for a missing key, so an unset variable shows up as a plain
  // mismatch and not as an exception.
  EXPECT_EQ(env.value("BRISEL_WEB_MODE", ""), "1");
  EXPECT_EQ(env.value("BRISEL_HOST", ""), "127.0.0.1");
  EXPECT_EQ(env.value("BRISEL_DATA_DIR", ""), data_dir().string());
  EXPECT_EQ(env.value("HOME", ""), home.string());
  EXPECT_TRUE(fs::is_directory(data_dir()));

  const std::string warning =
      "Server variant: no bundled SPA at \"" + static_dir.string() + "\"; BRISEL_STATIC_DIR not set";
  if (page.index_html) {
    EXPECT_EQ(env.value("BRISEL_STATIC_DIR", ""), static_dir.string());
    EXPECT_TRUE(lines_containing("no bundled SPA").empty());
  } else {
    // Asks for the key itself, since the variable must be absent and not just empty; value() with
    // an empty default could not tell the two apart.
    EXPECT_FALSE(env.contains("BRISEL_STATIC_DIR"));
    auto warnings = lines_equal(warning);
    ASSERT_EQ(warnings.size(), 1u) << log_text();
    EXPECT_EQ(warnings[0].level, "WARN");
    EXPECT_EQ(warnings[0].target, kFastapi);
  }
  terminate(pid);
  EXPECT_EQ(wait_exit(pid), Ended(0));
}

// The names become part of the test names, where GoogleTest accepts no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Pages, BackendStartTest,
                         ::testing::Values(PageCase{"WithIndexHtml", true, true},
                                           PageCase{"StaticWithoutIndexHtml", true, false},
                                           PageCase{"NoStaticFolder", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HealthCase {
  int status;
  bool ready;
};
void PrintTo(const HealthCase& c, std::ostream* out) { *out << "status " << c.status; }

class HealthStatusTest : public DesktopTest, public ::testing::WithParamInterface<HealthCase> {};

TEST_P(HealthStatusTest, OnlyA2xxAnswerMeansReady) {
  const HealthCase& health = GetParam();
  // For the case {204, true} this writes "status 204".
  set_behaviour("brisel-server", "status " + std::to_string(health.status) + "\n");
  pid_t pid = launch();
  if (health.ready) {
    ASSERT_TRUE(wait_for_log("FastAPI backend is ready")) << log_text();
    EXPECT_EQ(records("brisel-server", "request").back()["status"], health.status);
    EXPECT_EQ(status_text(), "Server status: running");
  } else {
    // No log line marks a backend that is never ready, so the test waits for requests instead.
    // Four of them give at least three gaps to measure.
    ASSERT_TRUE(wait_for_records("brisel-server", "request", 4)) << log_text();
    auto requests = records("brisel-server", "request");
    for (size_t i = 1; i < requests.size(); ++i) {
      // The records' times are in seconds. The lower bound leaves 100 ms for jitter below the 500
      // ms pause, and the upper one leaves room for a busy machine.
      double gap = requests[i]["t"].get<double>() - requests[i - 1]["t"].get<double>();
      EXPECT_GE(gap, 0.4) << "requests must be 500 ms apart";
      EXPECT_LT(gap, 3.0);
    }
    for (const auto& request : requests) EXPECT_EQ(request["path"], "/health");
    // Neither ready nor failed: an answer outside 2xx only means that the probe asks again.
    EXPECT_EQ(index_of("Backend is ready"), -1) << log_text();
    EXPECT_EQ(index_of("Failed to start"), -1) << log_text();
    EXPECT_EQ(status_text(), "Server status: starting");
  }
  // The backend is recorded from the probe's start on, so a stop reaches it either way.
  long backend = records("brisel-server", "start").at(0)["pid"];
  terminate(pid);
  EXPECT_EQ(wait_exit(pid), Ended(0));
  EXPECT_EQ(lines_equal("Stopping backend (PID: " + std::to_string(backend) + ")").size(), 1u) << log_text();
  // The exit record is awaited first, so the list of signals read next is complete.
  ASSERT_TRUE(wait_for_records("brisel-server", "exit", 1));
  // Exactly one SIGTERM (15); a second signal of any recorded kind would make the list longer and
  // fail.
  EXPECT_EQ(signals_of("brisel-server", backend), std::vector<int>{15});
}

// 204 shows that success is not tied to 200 alone, while 301, 404 and 503 stand for the 3xx, 4xx
// and 5xx classes.
INSTANTIATE_TEST_SUITE_P(Statuses, HealthStatusTest,
                         ::testing::Values(HealthCase{200, true}, HealthCase{204, true}, HealthCase{301, false},
                                           HealthCase{404, false}, HealthCase{503, false}),
                         [](const auto& info) { return "Status" + std::to_string(info.param.status); });

TEST_F(StartupTest, BackendThatEndsBeforeReadyIsReportedWithItsStatus) {
  // The 503 keeps the backend from becoming ready, so its exit comes while the probe is still
  // asking.
  set_behaviour("brisel-server", "status 503\nexit 3 after 1\n");
  pid_t pid = launch();
  ASSERT_TRUE(wait_for_log("Failed to start FastAPI backend")) << log_text();
  auto errors = lines_containing("Failed to start FastAPI backend");
  ASSERT_EQ(errors.size(), 1u);
  // "status" appears twice because "exit status: 3" is the text of the status itself, put after
  // the message's own words.
  EXPECT_EQ(errors[0].message, "Failed to start FastAPI backend: Backend process exited with status: exit status: 3");
  EXPECT_EQ(errors[0].level, "ERROR");

  auto exits = records("brisel-server", "exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0]["code"], 3);
  EXPECT_TRUE(records("brisel-server", "signal").empty()) << "an ended backend is not killed";
  // The steps behind a ready backend must not run, but the program itself stays up: it is still
  // there to be terminated below.
  EXPECT_EQ(index_of("[server] watching"), -1);
  EXPECT_EQ(index_of("[auto-update]"), -1);
  EXPECT_EQ(status_text(), "Server status: starting");
  terminate(pid);
  EXPECT_EQ(wait_exit(pid), Ended(0));
}

TEST_F(StartupTest, WithoutHomeEveryPathIsRelativeToTheWorkingDirectory) {
  // nullopt takes the variable out of the environment, which is not the same as setting it to an
  // empty text.
  env_changes["HOME"] = std::nullopt;
  home = root;  // the program's working directory: where the log and the data folder now go
  pid_t pid = launch();
  ASSERT_TRUE(wait_for_log("[server] watching")) << log_text();
  auto agent = lines_containing("[launch-agent]");
  ASSERT_EQ(agent.size(), 1u) << log_text();
  EXPECT_EQ(agent[0].message, "[launch-agent] HOME not set; skipping install");
  EXPECT_EQ(agent[0].level, "WARN");
  // Without HOME the install is skipped as a whole, so launchctl must not be called even once.
  EXPECT_TRUE(records("launchctl").empty());
  // The relative path is logged as it is, not resolved to an absolute one.
  EXPECT_EQ(lines_equal("[server] watching \"BriselServer\" for litestream.yml / Caddyfile").size(), 1u) << log_text();
  auto starts = records("brisel-server", "start");
  ASSERT_EQ(starts.size(), 1u);
  // The backend gets the relative path too. It names the same folder there only as long as the
  // backend shares the program's working directory.
  EXPECT_EQ(starts[0]["env"].value("BRISEL_DATA_DIR", ""), "BriselServer");
  EXPECT_FALSE(starts[0]["env"].contains("HOME"));
  EXPECT_TRUE(fs::is_directory(root / "BriselServer"));
  terminate(pid);
  EXPECT_EQ(wait_exit(pid), Ended(0));
}

TEST_F(StartupTest, SecondLaunchHandsOverAndLeavesTheFirstAlone) {
  pid_t first = launch();
  // The watcher and the nightly loop report from threads of their own; after both, start-up is quiet.
  ASSERT_TRUE(wait_for_log("[server] watching")) << log_text();
  ASSERT_TRUE(wait_for_log("[auto-update]")) << log_text();
  // Must be taken after both waits above; a late line from the first instance would otherwise look
  // like an effect of the second launch.
  const json before = state();
  const std::string log_before = log_text();
  // A count and not zero, because the first launch may call launchctl itself; only further calls
  // would be wrong.
  const size_t launchctl_calls = records("launchctl", "start").size();

  pid_t second = launch();
  EXPECT_EQ(wait_exit(second), Ended(0));
  // Output files are numbered by launch from 0, so this one belongs to the second launch, which
  // must print nothing.
  EXPECT_EQ(read_file(root / "desktop-1.out"), "");

  EXPECT_EQ(log_text(), log_before);
  EXPECT_EQ(records("launchctl", "start").size(), launchctl_calls);
  EXPECT_EQ(records("brisel-server", "start").size(), 1u);
  EXPECT_EQ(state(), before);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running. It collects nothing then, so
  // wait_exit below can still get the exit status.
  EXPECT_EQ(::waitpid(first, &status, WNOHANG), 0) << "the first instance must still run";

  terminate(first);
  EXPECT_EQ(wait_exit(first), Ended(0));
}

// Each pause of the probe counts as 30 s, so that its 120 s pass in a few real attempts.
class JumpingClock final : public Clock {
 public:
  // Time moves only through sleep_for, so real time spent on attempts does not count: after four
  // pauses the clock reads 120 s.
  std::chrono::steady_clock::time_point now() const override { return now_; }
  // The requested length is ignored. The short real sleep keeps the probe from spinning and gives
  // the backend a moment between attempts.
  void sleep_for(std::chrono::nanoseconds) override {
    now_ += 30s;
    std::this_thread::sleep_for(10ms);
  }
  long local_seconds_of_day() const override { return 0; }

 private:
  // Not synchronised: once the probe runs, only its thread may use the clock.
  std::chrono::steady_clock::time_point now_{};
};

// Calls the probe directly in the test process, without launching the program, so that the clock
// can be replaced. The backend is therefore a child of the test itself.
TEST_F(StartupTest, ASilentBackendIsGivenUpAt120sWithItsWholeGroup) {
  set_behaviour("brisel-server", "silent\ngroup-member\n");
  Command command;
  command.program = resources_of(bundle) / "brisel-server" / "brisel-server";
  command.env = {{"STANDIN_DIR", standin_dir.string()}};
  // Needed for the group kill: the leader's pid is then also the group's number, and the test
  // process stays outside the group.
  command.own_process_group = true;
  auto spawned = ChildProcess::spawn(command);
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  // Read now, because the child object is moved into the probe below.
  const pid_t leader = spawned.value().pid();
  // Recorded as the launcher records the backend it starts.
  BACKEND_PID.store(static_cast<std::uint32_t>(leader));
  BACKEND_GROUP.store(static_cast<std::uint32_t>(leader));
  // The helper must be running before the probe starts, or the later check of the group would
  // prove nothing about it.
  ASSERT_TRUE(wait_for_records("brisel-server-helper", "start", 1));
  EXPECT_EQ(records("brisel-server-helper", "start")[0]["pgid"], leader) << "the helper is in the backend's group";

  JumpingClock clock;
  // The lambda owns the child and must be mutable to move it on. The clock is held by reference
  // and is declared before the future, so it is destroyed after the future has waited for the
  // thread.
  auto probe = std::async(std::launch::async, [&clock, child = std::make_unique<ChildProcess>(std::move(spawned.value()))]() mutable {
    return wait_for_health(std::move(child), clock);
  });
  // Only bounds a hang: a bounded probe is done in a few seconds.
  const bool returned = probe.wait_for(60s) == std::future_status::ready;
  // The future from std::async waits for its thread when destroyed. Without this kill, the failing
  // assertion below would leave the test stuck in that destructor.
  if (!returned) ::kill(-leader, SIGKILL);  // lets a hanging probe go, so that the test ends
  ASSERT_TRUE(returned) << "the probe did not return: it hangs on the silent backend or on its group";
  auto result = probe.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Backend failed to start within timeout");
  EXPECT_FALSE(records("brisel-server", "accept").empty()) << "the probe never reached the silent backend";
  EXPECT_FALSE(process_group_running(leader)) << "a process of the backend's group outlived the probe";
  // Killed, not asked: neither heard a SIGTERM or ended on its own.
  EXPECT_TRUE(records("brisel-server", "signal").empty());
  EXPECT_TRUE(records("brisel-server-helper", "exit").empty());
  // The probe must clear both records after the kill, since the system may give an old number to
  // an unrelated process.
  EXPECT_EQ(BACKEND_PID.load(), 0u);
  EXPECT_EQ(BACKEND_GROUP.load(), 0u);
}

}  // namespace
}  // namespace brisel::integration
