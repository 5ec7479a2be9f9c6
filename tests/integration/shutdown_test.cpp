// Every way of ending the program stops Caddy, Litestream and the backend once each, in that order.
#include "harness.hpp"

namespace brisel::integration {
namespace {

constexpr const char* kSigtermLine = "[server] SIGTERM received; shutting down children";

struct StopCase {
  const char* name;
  int sigterms;       // SIGTERMs sent in a burst, or 0
  const char* click;  // the item chosen instead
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

  if (stop.sigterms > 0)
    terminate(pid, stop.sigterms);
  else
    EXPECT_EQ(ctl({"click", stop.click}).status, 0);
  EXPECT_EQ(wait_exit(pid), Ended(0));

  const std::vector<std::string> stops{
      "[caddy] stopping (PID: " + std::to_string(caddy) + ")",
      "[litestream] stopping (PID: " + std::to_string(litestream) + ")",
      "Stopping backend (PID: " + std::to_string(backend) + ")",
  };
  int previous = stop.sigterms > 0 ? index_of(kSigtermLine) : -1;
  EXPECT_EQ(lines_equal(kSigtermLine).size(), stop.sigterms > 0 ? 1u : 0u) << log_text();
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

  // The instance is gone, and so is its control socket.
  EXPECT_EQ(ctl({"state"}).status, 2);
}

INSTANTIATE_TEST_SUITE_P(Ways, ShutdownTest,
                         ::testing::Values(StopCase{"OneSigterm", 1, nullptr}, StopCase{"TenSigterms", 10, nullptr},
                                           StopCase{"TrayQuit", 0, "server-quit"},
                                           StopCase{"StandardQuit", 0, "standard:quit"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brisel::integration
