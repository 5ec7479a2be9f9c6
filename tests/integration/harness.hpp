// The integration tests' fixture: the real brisel-desktop, copied into an application bundle in a
// temporary folder, run with a temporary HOME and runtime folder, beside stand-in programs (the
// backend, caddy, litestream, launchctl and xdg-open) that record how they were started and signalled.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brisel::integration {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

inline constexpr auto kDeadline = std::chrono::seconds(10);

// "[date][time][target][LEVEL] message", taken apart.
struct LogLine {
  std::string date;
  std::string time;
  std::string target;
  std::string level;
  std::string message;
};
std::optional<LogLine> parse_log_line(const std::string& line);

struct CtlResult {
  int status = -1;  // exit status, or -1 when it did not end normally
  std::string out;
  std::string err;
};

struct BundleContents {
  bool backend = true;
  bool caddy = true;
  bool litestream = true;
  bool static_page = true;
};

// How a launched process ended: its exit code, or -(signal number).
using Ended = std::optional<int>;

// A TCP socket bound to 127.0.0.1:port (not yet listening), or -1 when the port is taken.
int bind_loopback(unsigned short port);

// The application menu as the state shows it, with the three texts that depend on the locale.
json app_menu(const std::string& settings, const std::string& edit, const std::string& window);

// Polls `done` every 20 ms until it holds or `timeout` has passed; gives its last answer.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kDeadline);

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // --- the bundle -------------------------------------------------------------------------------
  // Builds "<parent>/Brisel Server.app" with the program and the chosen stand-ins; gives its path.
  fs::path make_bundle(const fs::path& parent, const BundleContents& contents = {});
  fs::path executable_of(const fs::path& bundle) const { return bundle / "Contents" / "MacOS" / "brisel-desktop"; }
  fs::path resources_of(const fs::path& bundle) const { return bundle / "Contents" / "Resources"; }

  // --- the program --------------------------------------------------------------------------------
  // Environment changes for the next launches: a value sets the variable, nullopt removes it.
  std::map<std::string, std::optional<std::string>> env_changes;
  // Starts the program of `bundle` (the default bundle when empty) without arguments; gives its id.
  pid_t launch(const fs::path& bundle = {});
  // Waits for `pid` to end; nullopt when it was still running at the deadline.
  Ended wait_exit(pid_t pid, std::chrono::milliseconds timeout = kDeadline);
  void terminate(pid_t pid, int times = 1);
  // One complete run: launch, wait for a line containing `message_part` and for the end of start-up,
  // SIGTERM, and expect exit status 0.
  void run_once_until(const std::string& message_part, const fs::path& bundle = {});

  // --- the log ------------------------------------------------------------------------------------
  fs::path log_file() const;
  std::string log_text() const;
  std::vector<LogLine> log_lines() const;
  // Lines whose message is exactly `message` / contains `part`.
  std::vector<LogLine> lines_equal(const std::string& message) const;
  std::vector<LogLine> lines_containing(const std::string& part) const;
  // Waits until some line's message contains `part`.
  bool wait_for_log(const std::string& part, std::chrono::milliseconds timeout = kDeadline) const;
  // Index of the first line whose message contains `part`, or -1.
  int index_of(const std::string& part) const;

  // --- brisel-ctl ---------------------------------------------------------------------------------
  CtlResult ctl(const std::vector<std::string>& args);
  json state();
  json tray_item(const json& state, const std::string& id) const;
  std::string status_text();
  // Starts `brisel-ctl events` with its output going to a file; gives its id and the file.
  pid_t start_event_stream(fs::path& output);

  // --- stand-ins ----------------------------------------------------------------------------------
  void set_behaviour(const std::string& role, const std::string& text);
  std::vector<json> records(const std::string& role) const;
  std::vector<json> records(const std::string& role, const std::string& event) const;
  bool wait_for_records(const std::string& role, const std::string& event, size_t count,
                        std::chrono::milliseconds timeout = kDeadline) const;
  // The signals recorded by the process `pid` of `role`.
  std::vector<int> signals_of(const std::string& role, long pid) const;

  // --- files --------------------------------------------------------------------------------------
  fs::path data_dir() const { return home / "Library" / "Application Support" / "BriselServer"; }
  fs::path agent_file() const { return home / "Library" / "LaunchAgents" / "fr.brisel.server.plist"; }
  void write_data_file(const std::string& name, const std::string& content = "# written by the test\n");
  static std::string read_file(const fs::path& path);
  static void write_file(const fs::path& path, const std::string& content);

  fs::path root;         // the temporary folder
  fs::path home;         // HOME
  fs::path runtime_dir;  // XDG_RUNTIME_DIR
  fs::path standin_dir;  // STANDIN_DIR: the stand-ins' records and behaviours
  fs::path bin_dir;      // first on PATH: the launchctl and xdg-open stand-ins
  fs::path bundle;       // the default bundle, made by SetUp with everything in it

 private:
  std::vector<std::string> environment() const;
  pid_t spawn(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err);
  void kill_leftovers();
  void check_sanitizer_reports();

  std::vector<pid_t> launched_;
  std::atomic<int> ctl_runs_{0};  // ctl() may run on two threads at once
};

}  // namespace brisel::integration
