// Caddy and Litestream: started when their files appear, restarted 5 s after an unsuccessful end,
// left alone after a clean one.
#include <unistd.h>

#include <chrono>

#include "harness.hpp"

namespace brisel::integration {
namespace {

constexpr const char* kServer = "brisel_desktop_lib::server";

// Wall-clock seconds since the epoch, because the result is compared with times recorded by other
// processes. A steady clock has no agreed starting point to compare with.
double wall_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The logged command lines put the program and its path arguments in quotes this way.
std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

using SupervisionTest = DesktopTest;

TEST_F(SupervisionTest, ProgramsStartAtTheNextPassAfterTheirFilesAppear) {
  const fs::path caddy = resources_of(bundle) / "caddy" / "caddy";
  const fs::path litestream = resources_of(bundle) / "litestream" / "litestream";
  // Both programs lose their execute bits, so the starts succeed only if the program restores them
  // first; the modes are checked below.
  for (const auto& program : {caddy, litestream}) fs::permissions(program, fs::perms(0644), fs::perm_options::replace);
  pid_t pid = launch();
  // The files are written only once the watcher runs, so they have to be noticed by a later look
  // and are not already there at launch.
  ASSERT_TRUE(wait_for_log("[server] watching")) << log_text();

  // Taken before the first write, so the measured delay can be slightly too long but never too
  // short.
  const double written_at = wall_seconds();
  write_data_file("Caddyfile");
  write_data_file("litestream.yml");
  ASSERT_TRUE(wait_for_records("caddy", "start", 1)) << log_text();
  ASSERT_TRUE(wait_for_records("litestream", "start", 1)) << log_text();
  for (const auto* role : {"caddy", "litestream"}) {
    // The limit of 8 s is the 5 s between two passes plus 3 s for a slow machine.
    double delay = records(role, "start").at(0)["t"].get<double>() - written_at;
    EXPECT_LT(delay, 8.0) << role << " must start at the watcher's next pass, 5 s at most";
  }
  EXPECT_EQ(fs::status(caddy).permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(litestream).permissions(), fs::perms(0755));

  const fs::path caddy_home = data_dir() / "caddy-home";
  const fs::path caddyfile = data_dir() / "Caddyfile";
  json start = records("caddy", "start").at(0);
  // A list of plain strings becomes a JSON array, so the order and number of the arguments are
  // compared as well.
  EXPECT_EQ(start["args"], json({"run", "--config", caddyfile.string(), "--adapter", "caddyfile"}));
  // All three variables name one folder inside the data folder, which keeps Caddy's own files out
  // of the user's home.
  EXPECT_EQ(start["env"].value("HOME", ""), caddy_home.string());
  EXPECT_EQ(start["env"].value("XDG_DATA_HOME", ""), caddy_home.string());
  EXPECT_EQ(start["env"].value("XDG_CONFIG_HOME", ""), caddy_home.string());
  EXPECT_EQ(start["ppid"], pid);
  // Compared with the program's actual group, read while the program still runs; after its end
  // getpgid would fail.
  EXPECT_EQ(start["pgid"], ::getpgid(pid)) << "children other than the backend stay in the program's group";
  EXPECT_EQ(start["cwd"], root.string());
  EXPECT_TRUE(fs::is_directory(caddy_home));
  const std::string h = quoted(caddy_home);
  const std::string caddy_line = "[caddy] starting: HOME=" + h + " XDG_DATA_HOME=" + h + " XDG_CONFIG_HOME=" + h +
                                 " " + quoted(caddy) + " \"run\" \"--config\" " + quoted(caddyfile) +
                                 " \"--adapter\" \"caddyfile\"";

  const fs::path config = data_dir() / "litestream.yml";
  start = records("litestream", "start").at(0);
  EXPECT_EQ(start["args"], json({"replicate", "-config", config.string()}));
  EXPECT_EQ(start["env"].value("HOME", ""), home.string()) << "Litestream's environment is the program's";
  // The variables set for Caddy must not leak into the environment that Litestream gets.
  EXPECT_FALSE(start["env"].contains("XDG_DATA_HOME"));
  EXPECT_EQ(start["pgid"], ::getpgid(pid));
  const std::string litestream_line =
      "[litestream] starting: " + quoted(litestream) + " \"replicate\" \"-config\" " + quoted(config);

  // The whole line is matched, so it has to show the same command and variables that the records
  // above confirm, and only once.
  EXPECT_EQ(lines_equal(caddy_line).size(), 1u) << log_text();
  EXPECT_EQ(lines_equal(litestream_line).size(), 1u) << log_text();
  // Passes that find no file stay silent about it, although the watcher was already running before
  // the files existed.
  EXPECT_TRUE(lines_containing("no Caddyfile").empty());
  EXPECT_TRUE(lines_containing("no config at").empty());

  terminate(pid);
  EXPECT_EQ(wait_exit(pid), Ended(0));
}

TEST_F(SupervisionTest, MissingLitestreamIsReportedAtEveryPassWhileCaddyRuns) {
  fs::path app = make_bundle(root / "app", {.litestream = false});
  write_data_file("Caddyfile");
  write_data_file("litestream.yml");
  pid_t pid = launch(app);
  const std::string warning = "[litestream] binary not found at " +
                              quoted(resources_of(app) / "litestream" / "litestream") +
                              "; disabled (bundled at build time by the build script)";
  ASSERT_TRUE(wait_for_records("caddy", "start", 1)) << log_text();
  // Two equal lines are needed to show that the warning comes again with a later pass and not just
  // at the first one.
  ASSERT_TRUE(poll_until([&] { return lines_equal(warning).size() >= 2; })) << log_text();
  for (const auto& line : lines_equal(warning)) {
    EXPECT_EQ(line.level, "WARN");
    EXPECT_EQ(line.target, kServer);
  }
  // Checked after at least two passes, each of which found the Caddyfile.
  EXPECT_EQ(records("caddy", "start").size(), 1u) << "a running Caddy is not started again";
  terminate(pid);
  EXPECT_EQ(wait_exit(pid), Ended(0));
}

TEST_F(SupervisionTest, FailedChildRestartsAfterFiveSecondsAndCleanExitEndsSupervision) {
  write_data_file("Caddyfile");
  write_data_file("litestream.yml");
  // The first run fails with this. The behaviour is changed below as soon as that start is
  // recorded, well within the 5 s pause, so the second run is the one that ends cleanly.
  set_behaviour("caddy", "exit 1\n");
  pid_t pid = launch();
  ASSERT_TRUE(wait_for_records("caddy", "start", 1)) << log_text();
  ASSERT_TRUE(wait_for_records("litestream", "start", 1)) << log_text();
  // The next Caddy ends cleanly; Litestream is killed from outside.
  set_behaviour("caddy", "exit 0\n");
  const long litestream_pid = records("litestream", "start").at(0)["pid"];
  // Litestream's pause is measured from the kill, since its first run lasts as long as the test
  // lets it and would distort a gap between two starts.
  const double killed_at = wall_seconds();
  ::kill(static_cast<pid_t>(litestream_pid), SIGKILL);

  ASSERT_TRUE(wait_for_records("caddy", "start", 2)) << log_text();
  auto caddy_starts = records("caddy", "start");
  // Caddy ends by itself right after starting, so the gap between its two starts is close to the
  // pause. The bounds of 4.5 s and 9 s allow for rounding and a slow machine.
  double gap = caddy_starts[1]["t"].get<double>() - caddy_starts[0]["t"].get<double>();
  EXPECT_GE(gap, 4.5);
  EXPECT_LT(gap, 9.0);
  auto respawn = lines_equal("[caddy] exited with exit status: 1; respawning in 5s");
  ASSERT_EQ(respawn.size(), 1u) << log_text();
  EXPECT_EQ(respawn[0].level, "WARN");
  EXPECT_EQ(respawn[0].target, kServer);
  ASSERT_TRUE(wait_for_log("[caddy] exited cleanly; not respawning")) << log_text();

  ASSERT_TRUE(wait_for_records("litestream", "start", 2)) << log_text();
  double litestream_gap = records("litestream", "start")[1]["t"].get<double>() - killed_at;
  EXPECT_GE(litestream_gap, 4.5);
  EXPECT_LT(litestream_gap, 9.0);
  // Death by a signal counts as an unsuccessful end, just like a non-zero exit code, and leads to
  // the same pause.
  EXPECT_EQ(lines_equal("[litestream] exited with signal: 9 (SIGKILL); respawning in 5s").size(), 1u) << log_text();

  // After the clean exit nothing brings Caddy back, although its file is still there.
  EXPECT_FALSE(poll_until([&] { return records("caddy", "start").size() > 2; }, 6500ms));
  EXPECT_EQ(lines_containing("[caddy] starting:").size(), 2u);

  terminate(pid);
  EXPECT_EQ(wait_exit(pid), Ended(0));
  // The second start's pid: the first process was killed, so the stop must be aimed at its
  // successor.
  const long litestream_now = records("litestream", "start").at(1)["pid"];
  EXPECT_EQ(lines_equal("[litestream] stopping (PID: " + std::to_string(litestream_now) + ")").size(), 1u);
  EXPECT_TRUE(lines_containing("[caddy] stopping").empty()) << "no Caddy runs to be stopped";
}

TEST_F(SupervisionTest, TerminationDuringTheRespawnPauseSignalsNothingAndStartsNothing) {
  write_data_file("Caddyfile");
  set_behaviour("caddy", "exit 1\n");
  pid_t pid = launch();
  // This line marks the beginning of the 5 s pause, so the termination falls into a time when no
  // Caddy process exists.
  ASSERT_TRUE(wait_for_log("[caddy] exited with exit status: 1; respawning in 5s")) << log_text();
  terminate(pid);
  EXPECT_EQ(wait_exit(pid), Ended(0));
  EXPECT_EQ(lines_equal("[server] SIGTERM received; shutting down children").size(), 1u);
  EXPECT_TRUE(lines_containing("[caddy] stopping").empty()) << log_text();
  // The backend still runs and is stopped as usual; only the paused child has nothing to signal.
  EXPECT_EQ(lines_containing("Stopping backend").size(), 1u) << log_text();
  // Read after the program has ended, so no later start can change the count.
  EXPECT_EQ(records("caddy", "start").size(), 1u);
  EXPECT_TRUE(records("caddy", "signal").empty());
}

}  // namespace
}  // namespace brisel::integration
