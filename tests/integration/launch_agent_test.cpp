// The login launch agent: written and loaded once per executable path, reloaded after a move, and
// switched off only by BRISEL_NO_LAUNCH_AGENT=1.
#include "harness.hpp"

namespace brisel::integration {
namespace {

// Starts each launch agent message these tests expect, whether installed, up to date, failed or
// skipped. It serves both to wait for the outcome and to pick out the lines.
constexpr const char* kAgentPart = "[launch-agent]";

// The tests compare the file byte for byte, so indentation and line ends count. The path must
// already be XML-escaped. SuccessfulExit=false under KeepAlive makes launchd restart the program
// after a failure, but not after an exit with status 0.
std::string plist_for(const std::string& escaped_program) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "<dict>\n"
         "    <key>Label</key>\n"
         "    <string>fr.brisel.server</string>\n"
         "    <key>ProgramArguments</key>\n"
         "    <array>\n"
         "        <string>" +
         escaped_program +
         "</string>\n"
         "    </array>\n"
         "    <key>RunAtLoad</key>\n"
         "    <true/>\n"
         "    <key>KeepAlive</key>\n"
         "    <dict>\n"
         "        <key>SuccessfulExit</key>\n"
         "        <false/>\n"
         "    </dict>\n"
         "</dict>\n"
         "</plist>\n";
}

class LaunchAgentTest : public DesktopTest {
 protected:
  // One entry per call, oldest first, without the command's own name.
  std::vector<json> launchctl_args() const {
    std::vector<json> out;
    for (const auto& start : records("launchctl", "start")) out.push_back(start["args"]);
    return out;
  }
  // The launch agent's lines of the latest run.
  std::vector<LogLine> agent_lines_since(size_t from) const {
    // `from` is a log_lines().size() taken before the run of interest, and 0 takes in the whole
    // log. The marker must open the message, so a line that merely mentions it is not counted.
    std::vector<LogLine> out;
    auto lines = log_lines();
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].message.rfind(kAgentPart, 0) == 0) out.push_back(lines[i]);
    return out;
  }
  // The path stands in plain quotes, unlike in the plist, where it is XML-escaped.
  std::string installed_line() const { return "[launch-agent] installed and loaded \"" + agent_file().string() + "\""; }
};

TEST_F(LaunchAgentTest, FirstStartWritesAndLoadsTheAgentAndTheNextFindsItUpToDate) {
  // A folder name that needs escaping in XML; an existing "&lt;" is escaped again.
  fs::path app = make_bundle(root / "R&D <tools> &lt;x&gt;");
  run_once_until(kAgentPart, app);
  // Shows the escaping step by step: "R&D" becomes "R&amp;D", "<tools>" becomes "&lt;tools&gt;",
  // and the "&lt;" already in the name becomes "&amp;lt;". Reading the XML back thus gives the
  // folder's real name.
  const std::string escaped = (root / "R&amp;D &lt;tools&gt; &amp;lt;x&amp;gt;" / "Brisel Server.app" / "Contents" /
                               "MacOS" / "brisel-desktop")
                                  .string();
  EXPECT_EQ(read_file(agent_file()), plist_for(escaped));
  EXPECT_EQ(launchctl_args(), std::vector<json>{json({"load", "-w", agent_file().string()})});
  auto first = agent_lines_since(0);
  ASSERT_EQ(first.size(), 1u) << log_text();
  EXPECT_EQ(first[0].message, installed_line());
  EXPECT_EQ(first[0].level, "INFO");
  EXPECT_EQ(first[0].target, "brisel_desktop_lib::server");

  // Taken between the runs, so the first run's "installed" line is not mistaken for the second's.
  const size_t from = log_lines().size();
  run_once_until(kAgentPart, app);
  auto second = agent_lines_since(from);
  ASSERT_EQ(second.size(), 1u) << log_text();
  EXPECT_EQ(second[0].message, "[launch-agent] already installed and up to date");
  EXPECT_EQ(launchctl_args().size(), 1u) << "launchctl is not called for an agent that is up to date";
  EXPECT_EQ(read_file(agent_file()), plist_for(escaped));
}

TEST_F(LaunchAgentTest, MovedApplicationUnloadsRewritesAndLoadsAgain) {
  run_once_until(kAgentPart);
  // A second copy under another parent stands for the move: the log and the agent file are kept,
  // while the executable's path differs.
  fs::path moved = make_bundle(root / "moved");
  const size_t from = log_lines().size();
  run_once_until(kAgentPart, moved);

  const std::string file = agent_file().string();
  // The total over both runs: the first load, then unload and load for the new path. The unload
  // has to come before the second load.
  EXPECT_EQ(launchctl_args(),
            (std::vector<json>{json({"load", "-w", file}), json({"unload", file}), json({"load", "-w", file})}));
  EXPECT_EQ(read_file(agent_file()), plist_for(executable_of(moved).string()));
  auto lines = agent_lines_since(from);
  ASSERT_EQ(lines.size(), 1u) << log_text();
  EXPECT_EQ(lines[0].message, installed_line());
}

TEST_F(LaunchAgentTest, FailedLoadIsReportedAndTheWrittenFileStays) {
  // Must be in place before the launch, since launchctl is run during start-up.
  set_behaviour("launchctl", "exit 1\nstderr boom: no such domain\n");
  run_once_until(kAgentPart);
  auto lines = agent_lines_since(0);
  ASSERT_EQ(lines.size(), 1u) << log_text();
  EXPECT_EQ(lines[0].message, "[launch-agent] launchctl load failed: boom: no such domain");
  EXPECT_EQ(lines[0].level, "WARN");
  EXPECT_EQ(read_file(agent_file()), plist_for(executable_of(bundle).string()));
  // This is the program's own error output, from the first launch. The message should turn up in
  // the log line above and not here as well.
  EXPECT_EQ(read_file(root / "desktop-0.err").find("boom"), std::string::npos) << "launchctl's output is captured";

  // The second run compares the file, not the outcome of the earlier load. The path matches, so it
  // reports "up to date" and the failed load is not repeated: the count of calls stays at 1.
  const size_t from = log_lines().size();
  run_once_until(kAgentPart);
  auto again = agent_lines_since(from);
  ASSERT_EQ(again.size(), 1u) << log_text();
  EXPECT_EQ(again[0].message, "[launch-agent] already installed and up to date");
  EXPECT_EQ(launchctl_args().size(), 1u);
}

TEST_F(LaunchAgentTest, UnrunnableLaunchctlIsReportedAndTheWrittenFileStays) {
  fs::remove(bin_dir / "launchctl");
  run_once_until(kAgentPart);
  auto lines = agent_lines_since(0);
  ASSERT_EQ(lines.size(), 1u) << log_text();
  // Compares just the beginning, because the reason that follows is not fixed by this test.
  EXPECT_EQ(lines[0].message.rfind("[launch-agent] launchctl not runnable: ", 0), 0u) << lines[0].message;
  EXPECT_EQ(lines[0].level, "WARN");
  EXPECT_EQ(read_file(agent_file()), plist_for(executable_of(bundle).string()));
}

// `value` goes straight into env_changes, so nullopt means the variable is absent, which is a
// different case from an empty string.
struct OptOutCase {
  const char* name;
  std::optional<std::string> value;
  bool installed;
};
// GoogleTest finds this function by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const OptOutCase& c, std::ostream* out) { *out << c.name; }

class LaunchAgentOptOutTest : public LaunchAgentTest, public ::testing::WithParamInterface<OptOutCase> {};

TEST_P(LaunchAgentOptOutTest, OnlyTheValueOneSwitchesTheAgentOff) {
  env_changes["BRISEL_NO_LAUNCH_AGENT"] = GetParam().value;
  // Works for both outcomes, because a skipped install logs a line with the same marker.
  run_once_until(kAgentPart);
  auto lines = agent_lines_since(0);
  ASSERT_EQ(lines.size(), 1u) << log_text();
  if (GetParam().installed) {
    EXPECT_EQ(lines[0].message, installed_line());
    EXPECT_TRUE(fs::exists(agent_file()));
    EXPECT_EQ(launchctl_args().size(), 1u);
  } else {
    EXPECT_EQ(lines[0].message, "[launch-agent] BRISEL_NO_LAUNCH_AGENT=1; skipping install");
    // Checks the folder rather than the file: with the agent switched off, not even LaunchAgents
    // may be created.
    EXPECT_FALSE(fs::exists(agent_file().parent_path()));
    EXPECT_TRUE(launchctl_args().empty());
  }
}

// The names become part of the test names, so they must be unique and made of letters and digits.
// "True" and "Zero" show that the value is compared with "1" and not read as a boolean.
INSTANTIATE_TEST_SUITE_P(Values, LaunchAgentOptOutTest,
                         ::testing::Values(OptOutCase{"One", "1", false}, OptOutCase{"True", "true", true},
                                           OptOutCase{"Zero", "0", true}, OptOutCase{"Empty", "", true},
                                           OptOutCase{"Unset", std::nullopt, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brisel::integration
