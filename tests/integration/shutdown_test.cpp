// Every way of ending the program stops Caddy, Litestream and the backend once each, in that order:
// SIGTERM, SIGINT and SIGHUP alike, alone or in bursts, the tray's quit item and the standard Quit.
#include <signal.h>

#include <algorithm>
#include <thread>

#include "harness.hpp"

namespace brisel::integration {
namespace {

constexpr const char* kSignalLineEnd = " received; shutting down children";

struct StopCase {
  const char* name;
  std::vector<int> signals;  // sent in a burst, in this order
  const char* line;          // the one line that says which signal was taken
  const char* click;         // the item chosen instead of signals
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class ShutdownTest : public DesktopTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ShutdownTest, StopsEachChildOnceInOrderAndExitsZero) {
  const StopCase& stop = GetParam();
  write_data_file("Caddyfile");
  write_data_file("litestream.yml");
  set_behaviour("brisel-server", "group-member\n");
  pid_t pid = launch();
  ASSERT_TRUE(wait_for_records("caddy", "start", 1)) << log_text();
  ASSERT_TRUE(wait_for_records("litestream", "start", 1)) << log_text();
  ASSERT_TRUE(wait_for_records("brisel-server-helper", "start", 1)) << log_text();
  ASSERT_TRUE(wait_for_log("FastAPI backend is ready")) << log_text();
  const long caddy = records("caddy", "start")[0]["pid"];
  const long litestream = records("litestream", "start")[0]["pid"];
  const long backend = records("brisel-server", "start")[0]["pid"];
  const long helper = records("brisel-server-helper", "start")[0]["pid"];

  if (stop.click) {
    EXPECT_EQ(ctl({"click", stop.click}).status, 0);
  } else {
    for (int number : stop.signals) ::kill(pid, number);
  }
  EXPECT_EQ(wait_exit(pid), Ended(0));

  const std::vector<std::string> stops{
      "[caddy] stopping (PID: " + std::to_string(caddy) + ")",
      "[litestream] stopping (PID: " + std::to_string(litestream) + ")",
      "Stopping backend (PID: " + std::to_string(backend) + ")",
  };
  // However many signals came, one was taken and one sequence ran.
  EXPECT_EQ(lines_containing(kSignalLineEnd).size(), stop.line ? 1u : 0u) << log_text();
  if (stop.line) {
    EXPECT_EQ(lines_equal(stop.line).size(), 1u) << log_text();
  }
  int previous = stop.line ? index_of(stop.line) : -1;
  for (const auto& line : stops) {
    EXPECT_EQ(lines_equal(line).size(), 1u) << line << "\n" << log_text();
    int at = index_of(line);
    EXPECT_GT(at, previous) << line << " out of order\n" << log_text();
    previous = at;
  }
  EXPECT_TRUE(lines_containing("exited with").empty()) << "a stopped child is not reported\n" << log_text();

  // Each process got exactly one SIGTERM; the helper shows that the backend's whole group was signalled.
  for (const auto& role : {"caddy", "litestream", "brisel-server", "brisel-server-helper"})
    ASSERT_TRUE(wait_for_records(role, "exit", 1)) << role;
  EXPECT_EQ(signals_of("caddy", caddy), std::vector<int>{15});
  EXPECT_EQ(signals_of("litestream", litestream), std::vector<int>{15});
  EXPECT_EQ(signals_of("brisel-server", backend), std::vector<int>{15});
  EXPECT_EQ(signals_of("brisel-server-helper", helper), std::vector<int>{15});
  EXPECT_EQ(records("caddy", "start").size(), 1u);
  EXPECT_EQ(records("litestream", "start").size(), 1u);
  // The program blocks the termination signals and ignores SIGPIPE; its children start without either.
  for (const auto& role : {"caddy", "litestream", "brisel-server"}) {
    const json start = records(role, "start").at(0);
    EXPECT_EQ(start["blocked"], json::array()) << role;
    for (int number : {SIGHUP, SIGINT, SIGPIPE, SIGTERM})
      EXPECT_EQ(std::count(start["ignored"].begin(), start["ignored"].end(), number), 0) << role << " " << number;
  }

  // The instance is gone, and so is its control socket.
  EXPECT_EQ(ctl({"state"}).status, 2);
}

constexpr const char* kSigterm = "[server] SIGTERM received; shutting down children";
constexpr const char* kSigint = "[server] SIGINT received; shutting down children";
constexpr const char* kSighup = "[server] SIGHUP received; shutting down children";

INSTANTIATE_TEST_SUITE_P(
    Ways, ShutdownTest,
    ::testing::Values(StopCase{"OneSigterm", {SIGTERM}, kSigterm, nullptr},
                      StopCase{"TenSigterms", std::vector<int>(10, SIGTERM), kSigterm, nullptr},
                      StopCase{"OneSigint", {SIGINT}, kSigint, nullptr},
                      StopCase{"OneSighup", {SIGHUP}, kSighup, nullptr},
                      // Pending signals are taken lowest number first: SIGHUP.
                      StopCase{"MixedBurst", {SIGHUP, SIGINT, SIGTERM, SIGINT, SIGHUP, SIGTERM}, kSighup, nullptr},
                      StopCase{"TrayQuit", {}, nullptr, "server-quit"},
                      StopCase{"StandardQuit", {}, nullptr, "standard:quit"}),
    [](const auto& info) { return std::string(info.param.name); });

// Started with SIGINT and SIGHUP ignored (nohup, a shell's background job), the program keeps to
// that; SIGTERM still stops it.
TEST_F(DesktopTest, SignalsIgnoredByWhoeverStartedItStayIgnored) {
  struct sigaction ignore {}, old_int {}, old_hup {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGHUP, &ignore, &old_hup);
  pid_t pid = launch();
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGHUP, &old_hup, nullptr);
  ASSERT_TRUE(wait_for_log("FastAPI backend is ready")) << log_text();

  ::kill(pid, SIGINT);
  ::kill(pid, SIGHUP);
  ASSERT_EQ(ctl({"state"}).status, 0);  // answered after both signals were sent
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(lines_containing(kSignalLineEnd).empty()) << log_text();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), Ended(0));
  EXPECT_EQ(lines_equal(kSigterm).size(), 1u) << log_text();
}

}  // namespace
}  // namespace brisel::integration
