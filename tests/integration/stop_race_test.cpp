// A stop that races the starts: the backend's start and the configuration watcher's first pass, which
// starts Litestream and Caddy. Whatever the timing, every child that was started gets one SIGTERM and
// ends; none outlives the program.
#include <signal.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "harness.hpp"

namespace brisel::integration {
namespace {

using StopRaceTest = DesktopTest;

TEST_F(StopRaceTest, NoChildOutlivesAStopThatRacesTheStarts) {
  write_data_file("Caddyfile");
  write_data_file("litestream.yml");
  std::set<long> checked;  // stand-in processes of earlier rounds
  for (int round = 0; round < 30; ++round) {
    // Even rounds aim at the backend's start, odd ones at the watcher's first pass, each a little later
    // than the one before (0 to 4.2 ms after the line that comes just before the start).
    const char* anchor = round % 2 == 0 ? "Starting bundled server" : "FastAPI backend is ready";
    const auto offset = std::chrono::microseconds(300 * (round / 2));
    std::error_code ec;
    fs::remove(log_file(), ec);  // each round reads its own log, well under the size limit

    pid_t pid = launch();
    // Looked for closely, not every 20 ms: the signal must land within a few milliseconds of the line.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (index_of(anchor) < 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(200us);
    ASSERT_GE(index_of(anchor), 0) << "round " << round << "\n" << log_text();
    std::this_thread::sleep_for(offset);
    ::kill(pid, SIGTERM);
    ASSERT_EQ(wait_exit(pid), Ended(0)) << "round " << round << "\n" << log_text();

    for (const auto* role : {"brisel-server", "litestream", "caddy"}) {
      for (const auto& start : records(role, "start")) {
        const long child = start["pid"];
        if (!checked.insert(child).second) continue;
        const bool ended = poll_until([&] {
          for (const auto& exit : records(role, "exit"))
            if (exit["pid"] == child) return true;
          return false;
        });
        EXPECT_TRUE(ended) << "round " << round << ": " << role << " " << child << " outlived the program\n"
                           << log_text();
        EXPECT_EQ(signals_of(role, child), std::vector<int>{SIGTERM}) << "round " << round << ": " << role;
        if (!ended) ::kill(static_cast<pid_t>(child), SIGKILL);  // free the port for the next round
      }
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace brisel::integration
