// Self-update end to end: the program built with the test configuration asks a loopback update
// server (run here) for its manifest, downloads an archive signed by Debian's minisign with the test
// key, replaces its bundle and relaunches.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <cstring>
#include <random>
#include <thread>

#include "harness.hpp"
#include "shell/process.hpp"

namespace brisel::integration {
namespace {

// The manifest below spells this port out in its download URL, so the two must change together.
constexpr unsigned short kUpdatePort = 18742;

// Tests fill this by position, as in {200, body, true, 4000ms}, so the order of the fields
// matters.
struct Answer {
  int status = 200;
  std::string body;
  bool with_length = true;  // without: the body runs until the connection closes
  std::chrono::milliseconds delay{0};
};

// A small HTTP/1.1 server on 127.0.0.1:18742 that answers each path with a canned answer.
class UpdateServer {
 public:
  // Listens before the thread starts, so a client can connect as soon as the constructor returns.
  // A taken port does not throw; it is kept in bound_ for the fixture to check.
  UpdateServer() {
    fd_ = bind_loopback(kUpdatePort);
    bound_ = fd_ >= 0 && ::listen(fd_, 16) == 0;
    thread_ = std::thread([this] { serve(); });
  }
  ~UpdateServer() {
    // Set before the shutdown, which wakes the blocked accept with an error. serve() must then
    // find the flag set, or it would go back to accepting. The join comes last.
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  bool bound() const { return bound_; }
  // Replaces an earlier answer for the same path, also while the program runs; requests already
  // being handled keep their own copy.
  void answer(const std::string& path, Answer a) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(a);
  }
  int requests(const std::string& path) {
    std::lock_guard lock(mutex_);
    // A path that was never asked for gets a new entry with the count 0.
    return counts_[path];
  }

 private:
  void serve() {
    while (!stopping_) {
      // Close-on-exec keeps the connection out of programs that the test starts in the meantime.
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (stopping_) return;
        continue;
      }
      // Each connection has its own thread, so a manifest held back for seconds does not block
      // other requests.
      std::thread([this, client] { handle(client); }).detach();
    }
  }
  void handle(int client) {
    std::string request;
    char buffer[4096];
    // Reads up to the blank line that ends the request head. The loop also ends when the client
    // closes or an error occurs, with whatever has arrived.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    // For "GET /release.tar.gz HTTP/1.1" the path starts at 4 and the next space is at 19, giving
    // 15 characters; a query would be cut off at "?". For an empty request npos + 1 wraps to 0 and
    // the path is empty.
    auto path_start = request.find(' ') + 1;
    auto path = request.substr(path_start, request.find_first_of(" ?", path_start) - path_start);
    // The answer for a path that no test has set.
    Answer a{404, "not found"};
    {
      std::lock_guard lock(mutex_);
      // Counted before the delay, so a test can see that a request has arrived while its answer is
      // still held back.
      ++counts_[path];
      // Copied under the lock, so that the delay and the sending below run without holding it.
      if (answers_.count(path)) a = answers_[path];
    }
    std::this_thread::sleep_for(a.delay);
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nConnection: close\r\n";
    // Without this header the client can tell the end of the body only by the connection closing,
    // as "Connection: close" announces.
    if (a.with_length) head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    head += "\r\n";
    send_all(client, head);
    send_all(client, a.body);
    ::shutdown(client, SHUT_WR);
    ::close(client);
  }
  static void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
      // gone away into an error return; SIGPIPE would end the whole test process.
      ssize_t n = ::send(fd, data.data(), std::min<size_t>(data.size(), 1 << 20), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<size_t>(n));
    }
  }

  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  // Guards answers_ and counts_, which the test's thread and the connection threads share.
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> counts_;
};

// Returns the raw wait status of system(), so compare it with 0 only: an exit code of 1 arrives as
// 256.
int run(const std::string& command) { return std::system(command.c_str()); }

class UpdateTest : public DesktopTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, because the copy below writes into the bundle.
    DesktopTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so a taken port is reported here
    // and not as a series of timeouts.
    ASSERT_TRUE(server.bound()) << "port " << kUpdatePort << " is taken";
    // The program under test trusts the test key and asks the loopback server.
    fs::copy_file(BRISEL_DESKTOP_UPDATETEST_BIN, executable_of(bundle), fs::copy_options::overwrite_existing);
    env_changes["BRISEL_NO_AUTO_UPDATE"] = "1";
  }

  // Publishes `version` as a signed archive of a bundle holding a marker file (and `payload` bytes).
  void publish(const std::string& version, size_t payload = 0, bool with_length = true) {
    fs::path staging = root / ("release-" + version);
    fs::path app = staging / "Brisel Server.app";
    fs::create_directories(app / "Contents" / "MacOS");
    fs::create_directories(app / "Contents" / "Resources" / "brisel-server");
    // The release holds the same test build, so the program that is relaunched from it still asks
    // the server here.
    fs::copy_file(BRISEL_DESKTOP_UPDATETEST_BIN, app / "Contents" / "MacOS" / "brisel-desktop");
    fs::copy_file(BRISEL_STANDIN_BIN, app / "Contents" / "Resources" / "brisel-server" / "brisel-server");
    // The version as plain text; installed_release() reads it to tell which bundle is in place.
    write_file(app / "Contents" / "Resources" / "release", version);
    if (payload) {
      std::string bytes(payload, '\0');
      // Random bytes hardly compress, so the archive stays about as large as the payload; zeros
      // would shrink to almost nothing. The fixed seed gives the same bytes in each run.
      std::mt19937_64 random(42);
      // Fills whole words of 8 bytes only. A payload of 20 would get 16 random bytes and keep its
      // last 4 at zero.
      for (size_t i = 0; i + 8 <= payload; i += 8) {
        auto word = random();
        std::memcpy(&bytes[i], &word, 8);
      }
      write_file(app / "Contents" / "Resources" / "payload", bytes);
    }
    fs::path archive = root / ("release-" + version + ".tar.gz");
    // With -C the archive has the .app folder at its top. A failed ASSERT leaves only this
    // function: the calling test goes on with the failure recorded.
    ASSERT_EQ(run("tar -C '" + staging.string() + "' -czf '" + archive.string() + "' 'Brisel Server.app'"), 0);
    // minisign writes the signature beside the archive with ".minisig" added, which is the file
    // encoded into the manifest below.
    ASSERT_EQ(run("minisign -S -s '" BRISEL_TEST_SECRET_KEY "' -m '" + archive.string() + "' > /dev/null"), 0);
    // The version carries a leading "v" here, while the program logs and reports it without one.
    json manifest{{"version", "v" + version},
                  {"notes", "test release"},
                  {"pub_date", "2026-12-01T10:00:00Z"},
                  {"platforms",
                   {{"linux-x86_64-app",
                     {{"url", "http://127.0.0.1:18742/release.tar.gz"},
                      {"signature", base64_of(archive.string() + ".minisig")}}}}}};
    server.answer("/server-latest.json", {200, manifest.dump()});
    server.answer("/release.tar.gz", {200, read_file(archive), with_length});
  }

  // -w0 puts everything on one line, so no line breaks end up in the signature. The check is an
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  std::string base64_of(const fs::path& file) {
    fs::path out = file.string() + ".b64";
    EXPECT_EQ(run("base64 -w0 '" + file.string() + "' > '" + out.string() + "'"), 0);
    return read_file(out);
  }

  // Gives an empty text when the file is missing, which the failed-check test uses as the sign of
  // a bundle that was not replaced.
  std::string installed_release() const {
    std::ifstream in(resources_of(bundle) / "release");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
  }

  // nullopt stands for a tray without a title, which the state reports as null.
  std::optional<std::string> tray_title() {
    auto s = state();
    if (s["tray"]["title"].is_null()) return std::nullopt;
    return s["tray"]["title"].get<std::string>();
  }

  // Belongs to the fixture, so each test starts with no answers and with all counts at zero.
  UpdateServer server;
};

TEST_F(UpdateTest, UnderLaunchdAnInstalledUpdateExitsWith75FromTheNewBundle) {
  publish("1.5.0");
  // launchd sets this variable for its jobs, and its presence here is what makes the program end
  // with 75 instead of relaunching itself.
  env_changes["XPC_SERVICE_NAME"] = "fr.brisel.server";
  pid_t pid = launch();
  ASSERT_TRUE(wait_for_log("FastAPI backend is ready"));
  ASSERT_EQ(ctl({"click", "server-check-updates"}).status, 0);
  EXPECT_EQ(wait_exit(pid, 30s), 75);
  EXPECT_EQ(installed_release(), "1.5.0");
  auto lines = log_text();
  for (const char* expected :
       {"[updater] checking for updates", "[updater] update available: 1.2.4 -> 1.5.0",
        "[updater] download finished after", "[updater] install complete (elapsed",
        "[updater] tray: 1.5.0 installed; restarting", "Stopping backend (PID: ",
        "[updater] exiting with code 75 so launchd relaunches the new version"})
    EXPECT_NE(lines.find(expected), std::string::npos) << expected;
  // The loop above has already reported a missing line, which matters because index_of gives -1
  // for one and the comparison could then pass by accident.
  EXPECT_LT(index_of("[updater] tray: 1.5.0 installed; restarting"), index_of("Stopping backend (PID: "));
}

TEST_F(UpdateTest, StartedByTheUserTheNewVersionIsStartedAgain) {
  publish("1.5.0");
  pid_t pid = launch();
  ASSERT_TRUE(wait_for_log("FastAPI backend is ready"));
  ASSERT_EQ(ctl({"click", "server-check-updates"}).status, 0);
  // The first process ends with 0 here. The new one is no child known to the test, so it is
  // followed through the shared log and the control socket, and ended through its tray.
  EXPECT_EQ(wait_exit(pid, 30s), 0);
  EXPECT_EQ(installed_release(), "1.5.0");
  // The restarted program starts its backend again and answers on the control socket.
  ASSERT_TRUE(poll_until([&] { return lines_equal("Waiting for backend to become ready...").size() == 2; }, 20s));
  ASSERT_TRUE(poll_until([&] { return ctl({"state"}).status == 0; }));
  EXPECT_EQ(ctl({"click", "server-quit"}).status, 0);
}

TEST_F(UpdateTest, UpToDateShowsTheCheckMarkForFiveSeconds) {
  // The same version as the running program, 1.2.4, so there is nothing to install.
  publish("1.2.4");
  launch();
  ASSERT_TRUE(wait_for_log("FastAPI backend is ready"));
  ASSERT_EQ(ctl({"click", "server-check-updates"}).status, 0);
  ASSERT_TRUE(wait_for_log("[updater] tray: up to date"));
  EXPECT_EQ(status_text(), "Server status: running — à jour");
  EXPECT_EQ(tray_title(), std::optional<std::string>("À jour ✓"));
  // Polled for up to 10 s, twice the 5 s for which the title is meant to stay.
  EXPECT_TRUE(poll_until([&] { return !tray_title(); }, 10s));
  EXPECT_EQ(server.requests("/release.tar.gz"), 0);
}

TEST_F(UpdateTest, AFailedCheckShowsItInTheStatusLine) {
  server.answer("/server-latest.json", {500, "boom"});
  launch();
  ASSERT_TRUE(wait_for_log("FastAPI backend is ready"));
  ASSERT_EQ(ctl({"click", "server-check-updates"}).status, 0);
  ASSERT_TRUE(wait_for_log("[updater] tray: check failed: "));
  EXPECT_EQ(status_text(), "Server status: running — échec de la vérification");
  // A failure appears in the status line only; the title next to the icon stays empty.
  EXPECT_FALSE(tray_title());
  EXPECT_EQ(installed_release(), "");
}

TEST_F(UpdateTest, ASecondRequestDuringAPassIsSkipped) {
  publish("1.2.4");
  // Replaces the manifest that publish() set. The 2 s delay keeps the first pass open for the
  // second click, and the made-up URL is not fetched because the version is not newer.
  server.answer("/server-latest.json", {200, json{{"version", "1.2.4"}, {"url", "http://x/y"}, {"signature", "s"}}.dump(),
                                        true, 2000ms});
  launch();
  ASSERT_TRUE(wait_for_log("FastAPI backend is ready"));
  ASSERT_EQ(ctl({"click", "server-check-updates"}).status, 0);
  ASSERT_TRUE(poll_until([&] { return status_text() == "Recherche de mise à jour…"; }));
  EXPECT_EQ(tray_title(), std::optional<std::string>("Recherche de mise à jour…"));
  ASSERT_EQ(ctl({"click", "server-check-updates"}).status, 0);
  EXPECT_TRUE(wait_for_log("[updater] tray check skipped — another update flow is in flight"));
  EXPECT_TRUE(wait_for_log("[updater] tray: up to date"));
  // One request for two clicks: the second was turned away before asking the server.
  EXPECT_EQ(server.requests("/server-latest.json"), 1);
}

// The page's command and the tray share one guard, whichever starts first; the second answers at once
// (before the first has had its slow manifest) and the first goes on.
TEST_F(UpdateTest, OneUpdateFlowAtATimeFromThePageAndTheTray) {
  const std::string up_to_date = json{{"version", "1.2.4"}, {"url", "http://x/y"}, {"signature", "s"}}.dump();
  server.answer("/server-latest.json", {200, up_to_date, true, 4000ms});
  launch();
  ASSERT_TRUE(wait_for_log("FastAPI backend is ready"));
  // Compares for equality, so a request too many fails as well as one too few.
  const auto manifest_asked = [&](int times) {
    return poll_until([&] { return server.requests("/server-latest.json") == times; });
  };

  // The page first: the tray's request is skipped.
  auto page = std::async(std::launch::async, [&] { return ctl({"invoke", "check_and_install_update"}); });
  // Once the manifest has been asked for, the page's flow is under way, so the click that follows
  // surely comes second.
  ASSERT_TRUE(manifest_asked(1));
  ASSERT_EQ(ctl({"click", "server-check-updates"}).status, 0);
  EXPECT_TRUE(wait_for_log("[updater] tray check skipped — another update flow is in flight"));
  // A wait of zero only looks: timeout means that the command is still running.
  EXPECT_EQ(page.wait_for(0s), std::future_status::timeout) << "the page's check ended before the tray asked";
  auto answered = page.get();
  ASSERT_EQ(answered.status, 0) << answered.err;
  EXPECT_EQ(json::parse(answered.out), json::parse(R"({"status":"no-update"})"));

  // The tray first: the page gets the text at once.
  ASSERT_EQ(ctl({"click", "server-check-updates"}).status, 0);
  // The second request overall: the page's own and this one. The skipped click added none.
  ASSERT_TRUE(manifest_asked(2));
  auto refused = ctl({"invoke", "check_and_install_update"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Une mise à jour est déjà en cours.\n");
  // The tray's pass still waits for its slow manifest, so the missing line shows that the refusal
  // did not wait for it.
  EXPECT_TRUE(lines_containing("[updater] tray: up to date").empty()) << "the page waited for the tray's pass";
  EXPECT_EQ(lines_containing("[updater] page check skipped — another update flow is in flight").size(), 1u);
  ASSERT_TRUE(wait_for_log("[updater] tray: up to date"));

  // Both flows have let go: the page may check again.
  server.answer("/server-latest.json", {200, up_to_date});
  auto again = ctl({"invoke", "check_and_install_update"});
  ASSERT_EQ(again.status, 0) << again.err;
  // The page, the tray and the page again make three; neither refused request reached the server.
  EXPECT_EQ(server.requests("/server-latest.json"), 3);
}

TEST_F(UpdateTest, ThePageCommandReportsNoUpdateWithoutAnEvent) {
  publish("1.2.4");
  launch();
  ASSERT_TRUE(wait_for_log("FastAPI backend is ready"));
  fs::path events;
  // The stream must be open before the command runs, or an event sent early would be missed and
  // its absence would prove nothing.
  start_event_stream(events);
  auto result = ctl({"invoke", "check_and_install_update"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(json::parse(result.out), json::parse(R"({"status":"no-update"})"));
  EXPECT_TRUE(wait_for_log("[updater] no update available"));
  EXPECT_EQ(read_file(events).find("update-download-starting"), std::string::npos);
}

TEST_F(UpdateTest, ALargeDownloadLogsProgressEvery20MiB) {
  for (bool with_length : {true, false}) {
    SCOPED_TRACE(with_length ? "with Content-Length" : "without Content-Length");
    // 50 MiB passes the marks at 20 and 40 MiB but not 60, hence the two progress lines expected
    // below. Each round has its own version, so the marker file shows that the second install
    // happened too.
    publish(with_length ? "1.5.0" : "1.6.0", 50u << 20, with_length);
    pid_t pid = launch();
    ASSERT_TRUE(wait_for_log("FastAPI backend is ready"));
    fs::path events;
    start_event_stream(events);
    auto result = ctl({"invoke", "check_and_install_update"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string version = with_length ? "1.5.0" : "1.6.0";
    EXPECT_EQ(json::parse(result.out), (json{{"status", "installed"}, {"version", version}}));
    EXPECT_TRUE(poll_until([&] { return read_file(events).find("\"update-download-starting\"") != std::string::npos; }));
    EXPECT_NE(read_file(events).find("\"payload\":\"" + version + "\""), std::string::npos);
    auto progress = lines_containing("[updater] downloaded ");
    ASSERT_EQ(progress.size(), 2u);
    // The total is logged as an optional value: a number in "Some(" when the server gave a length,
    // "None" otherwise.
    const std::string total = with_length ? "Some(" : "None";
    // A position of 0 means that the message begins with this text; the amount need only start
    // with the digit 2, since a block may carry it past 20.
    EXPECT_EQ(progress[0].message.find("[updater] downloaded 2"), 0u);  // at 20 MiB or just past it
    EXPECT_NE(progress[0].message.find(" / " + total), std::string::npos) << progress[0].message;
    EXPECT_EQ(lines_containing("[updater] download finished after").size(), 1u);
    EXPECT_EQ(installed_release(), version);
    terminate(pid);
    ASSERT_EQ(wait_exit(pid), 0);
    // The next round counts lines from the start again, so it must not find those of this one. The
    // program has ended by now and writes no more.
    fs::remove(log_file());
  }
}

struct RelaunchCase {
  const char* name;
  bool under_launchd;
  const char* backend;  // the stand-in backend's behaviour
  bool needs_sigkill;
};
void PrintTo(const RelaunchCase& c, std::ostream* out) { *out << c.name; }

class UpdateRelaunchTest : public UpdateTest, public ::testing::WithParamInterface<RelaunchCase> {};

// Follows the old backend and its helper through an update. The program may end only after both
// are gone, since a relaunched backend needs the port they hold.
TEST_P(UpdateRelaunchTest, TheProgramEndsOnlyOnceTheOldBackendGroupHasEnded) {
  const RelaunchCase& c = GetParam();
  publish("1.5.0");
  set_behaviour("brisel-server", c.backend);
  if (c.under_launchd) env_changes["XPC_SERVICE_NAME"] = "fr.brisel.server";
  pid_t pid = launch();
  ASSERT_TRUE(wait_for_log("FastAPI backend is ready")) << log_text();
  // Without waiting for the helper, the group might hold only the backend when the update begins.
  ASSERT_TRUE(wait_for_records("brisel-server-helper", "start", 1));
  // Taken before the update, while the only backend on record is the old one.
  const long old_backend = records("brisel-server", "start").at(0)["pid"];

  ASSERT_EQ(ctl({"click", "server-check-updates"}).status, 0);
  // The long limit has to cover the download, the install and up to 10 s of waiting for a backend
  // that ignores SIGTERM.
  EXPECT_EQ(wait_exit(pid, 60s), c.under_launchd ? 75 : 0);
  EXPECT_FALSE(process_group_running(static_cast<pid_t>(old_backend))) << "the old backend's group outlived the program";
  EXPECT_EQ(signals_of("brisel-server", old_backend), std::vector<int>{15});  // a SIGKILL leaves no record
  const auto gave_up = lines_equal("[updater] old backend still running after 10s; sending SIGKILL to its process group");
  EXPECT_EQ(gave_up.size(), c.needs_sigkill ? 1u : 0u) << log_text();
  // Nothing relaunches the program after exit code 75 in this test, so there is no second backend
  // to check.
  if (c.under_launchd) return;

  // The relaunched program's backend starts after the whole old group has ended, and gets the port.
  ASSERT_TRUE(poll_until([&] { return lines_equal("Backend is ready on port 8741").size() == 2; }, 30s)) << log_text();
  auto starts = records("brisel-server", "start");
  ASSERT_EQ(starts.size(), 2u);
  for (const auto& role : {"brisel-server", "brisel-server-helper"}) {
    auto exits = records(role, "exit");
    ASSERT_FALSE(exits.empty()) << role;
    // Both exits must come before the second start. The records are there because only cases
    // without SIGKILL get this far; a killed process writes none.
    EXPECT_GE(starts[1]["t"].get<double>(), exits[0]["t"].get<double>()) << role << " still ran";
  }
  EXPECT_TRUE(records("brisel-server", "bind-failed").empty());
  EXPECT_EQ(ctl({"click", "server-quit"}).status, 0);
}

// The helper takes 4 s and the backend 3 s, so waiting for the backend alone would be too short.
// Both stay below the 10 s after which SIGKILL is sent; the last case goes beyond it.
INSTANTIATE_TEST_SUITE_P(
    SlowBackends, UpdateRelaunchTest,
    ::testing::Values(
        RelaunchCase{"RestartAfterAGroupThatTakes3To4s", false, "term-delay 3\ngroup-member term-delay 4\n", false},
        RelaunchCase{"Exit75AfterAGroupThatTakes3To4s", true, "term-delay 3\ngroup-member term-delay 4\n", false},
        RelaunchCase{"Exit75AfterKillingABackendThatIgnoresSigterm", true, "ignore-term\ngroup-member\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brisel::integration
