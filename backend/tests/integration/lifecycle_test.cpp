// Starting, stopping and crashing: starts that cannot be made fail clearly, SIGTERM stops cleanly while
// documents are processed, and a SIGKILL in the middle of uploads loses nothing that was answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server_harness.hpp"

#include <gtest/gtest.h>

namespace itest {
namespace {

namespace fs = std::filesystem;

// Runs the server as a separate process and checks how it starts, stops and dies. The start test
// passes settings that cannot work and expects exit code 1 with one line on stderr. The other two
// tests upload letters, end the process with SIGTERM or a kill, check the database file, then
// start a second server on the same folder and wait for the documents to be done. That folder
// carries the state from one server to the next, so it is created outside the block that holds the
// first one.
std::vector<std::string> non_empty_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // A last line without a line break ends with the text; start then lands one past the end and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    // Two line breaks in a row give end equal to start, and that empty line is left out.
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Holds a loopback port open for listening for the test's lifetime.
class TakenPort {
 public:
  // The port in addr is 0, so the system picks a free one at bind, and getsockname then reads back
  // which one it was.
  TakenPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~TakenPort() { ::close(fd_); }
  unsigned short port() const { return port_; }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

TEST(StartTest, StartsThatCannotBeMadeExitWithOneLine) {
  TempDir dir;
  TakenPort taken;
  {
    // A regular file cannot have children, so a data folder at "file.txt/sub" cannot be created.
    std::ofstream(dir.path() / "file.txt") << "not a folder";
  }
  const fs::path newer = dir.path() / "newer";
  fs::create_directories(newer);
  // The version is set and then read back, so the assertion proves that the stamp is in the file.
  // Table t is a mark that the end of the test looks for.
  ASSERT_EQ(sqlite_text(newer / "brisel.db", "CREATE TABLE t(x); PRAGMA user_version = 99; PRAGMA user_version;"), "99");
  fs::create_directories(dir.path() / "data");

  struct Case {
    std::string what;
    Headers env;
    std::string mentioned;  // the stderr line says this
  };
  // Each case spoils one setting and leaves the other usable, so the message can only concern that
  // one. "80a" begins with digits, which a parser that stops at the first letter would take for
  // 80.
  const std::vector<Case> cases = {
      {"port taken",
       {{"BRISEL_PORT", std::to_string(taken.port())}, {"BRISEL_DATA_DIR", (dir.path() / "data").string()}},
       std::to_string(taken.port())},
      {"data folder under a file",
       {{"BRISEL_PORT", std::to_string(free_port())}, {"BRISEL_DATA_DIR", (dir.path() / "file.txt" / "sub").string()}},
       (dir.path() / "file.txt" / "sub").string()},
      {"database of a newer version",
       {{"BRISEL_PORT", std::to_string(free_port())}, {"BRISEL_DATA_DIR", newer.string()}},
       "99"},
      {"port not a number",
       {{"BRISEL_PORT", "80a"}, {"BRISEL_DATA_DIR", (dir.path() / "data").string()}},
       "BRISEL_PORT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExitResult result = run_to_exit(c.env);
    EXPECT_EQ(result.code, 1) << result.stdout_text << result.stderr_text;
    auto lines = non_empty_lines(result.stderr_text);
    // Exactly one line, so a start that fails may not add a second message or a trace.
    ASSERT_EQ(lines.size(), 1u) << result.stderr_text;
    EXPECT_EQ(lines[0].rfind("brisel-server: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.mentioned), std::string::npos) << lines[0];
  }
  // The newer database was left as it was.
  EXPECT_EQ(sqlite_text(newer / "brisel.db", "PRAGMA user_version;"), "99");
  EXPECT_EQ(sqlite_text(newer / "brisel.db", "SELECT count(*) FROM sqlite_master WHERE name = 't';"), "1");
}

// The number goes into the title and the address, so no two letters have the same text. A line is
// about 90 bytes, so 3,000 lines make about 270 KB and the default 30 under 3 KB.
std::string letter(int n, int lines = 30) {
  std::string text = "Courrier " + std::to_string(n) + "\n";
  for (int i = 0; i < lines; ++i)
    text += "Monsieur Jean Dupont (jean.dupont" + std::to_string(n) + "@exemple.fr) a versé 120 € à Madame Claire Martin.\n";
  return text;
}

TEST(StopTest, SigtermWhileProcessingExitsCleanlyAndResumesAtNextStart) {
  TempDir data;
  std::vector<std::string> ids;
  std::string session;
  {
    auto server = Server::start_in(data.path() / "data");
    ASSERT_TRUE(server);
    session = server->create_session();
    std::vector<FilePart> files;
    // Twelve large letters give the workers enough to do for the signal to find them busy.
    for (int i = 0; i < 12; ++i) files.push_back({"courrier" + std::to_string(i) + ".txt", letter(i, 3000)});
    HttpResponse up = server->upload(session, files);
    ASSERT_EQ(up.status, 200) << up.body;
    auto body = up.json();
    for (const auto& document : body["documents"]) ids.push_back(document["id"]);
    // Stop once the workers have started on them.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Leaving "queued" is the sign that work has begun on the first document. The time limit keeps
    // the loop from running forever if that never happens.
    while (std::chrono::steady_clock::now() < until &&
           server->get("/api/documents/" + ids.front() + "/status").json().value("status", "") == "queued")
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server->terminate(std::chrono::seconds(30)), 0) << server->stdout_text() << server->stderr_text();
    EXPECT_NE(server->stdout_text().find("listening on http://127.0.0.1:" + std::to_string(server->port())),
              std::string::npos);
  }
  // Read after the block above has ended, when the first server is gone and its files are in their
  // final state.
  EXPECT_EQ(sqlite_text(data.path() / "data" / "brisel.db", "PRAGMA integrity_check;"), "ok");

  auto server = Server::start_in(data.path() / "data");
  ASSERT_TRUE(server);
  // "done" is required, not merely settled: documents interrupted by the stop must be taken up
  // again and not be marked as failed.
  for (const auto& [id, status] : server->wait_all_settled(ids)) EXPECT_EQ(status, "done") << id;
  EXPECT_EQ(server->get("/api/sessions/" + session + "/documents").json().size(), ids.size());
  EXPECT_EQ(server->terminate(), 0);
}

TEST(CrashTest, KillDuringUploadsLosesNothingThatWasAnswered) {
  TempDir data;
  const fs::path data_dir = data.path() / "data";
  std::random_device seed;
  std::mt19937 random(seed());
  // The moment of the kill has two random parts: 1 to 8 answered batches out of ten, then up to 20
  // ms more, so it can fall at different steps of a later upload. Both go into the trace, which
  // tells how a failing run was timed.
  const int answered_before_kill = std::uniform_int_distribution<int>(1, 8)(random);
  const int extra_micros = std::uniform_int_distribution<int>(0, 20000)(random);
  SCOPED_TRACE("killed after " + std::to_string(answered_before_kill) + " answers + " + std::to_string(extra_micros) + " µs");

  constexpr int kBatches = 10;
  constexpr int kPerBatch = 3;
  std::string session;
  // Guards answered_ids while the uploader runs. batch_names needs no lock: it has its full size
  // before the thread starts and is read only after the join.
  std::mutex mutex;
  std::vector<std::vector<std::string>> batch_names(kBatches);
  std::vector<std::string> answered_ids;  // stored, as the server said
  std::atomic<int> answered{0};
  {
    auto server = Server::start_in(data_dir);
    ASSERT_TRUE(server);
    session = server->create_session();
    std::thread uploader([&] {
      for (int b = 0; b < kBatches; ++b) {
        std::vector<FilePart> files;
        for (int f = 0; f < kPerBatch; ++f) {
          std::string name = "lot" + std::to_string(b) + "_" + std::to_string(f) + ".txt";
          files.push_back({name, letter(b * kPerBatch + f)});
          // Noted before the request is sent, so that a batch cut off by the kill is known below
          // as well.
          batch_names[b].push_back(name);
        }
        HttpResponse r = server->upload(session, files);
        if (r.status != 200) break;  // the server is gone
        std::lock_guard lock(mutex);
        auto body = r.json();
        for (const auto& document : body["documents"]) answered_ids.push_back(document["id"]);
        // Raised after the ids have been added, so a batch that has been counted also has its ids
        // recorded.
        ++answered;
      }
    });
    while (answered < answered_before_kill && answered < kBatches) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::microseconds(extra_micros));
    // The kill comes before the join because it makes the pending request fail, which ends the
    // uploader's loop. The join must come before the end of the block, since the thread uses the
    // server and the vectors.
    server->kill();
    uploader.join();
  }
  // At least one whole batch was answered. With no ids the checks below would have nothing to look
  // at.
  ASSERT_GE(answered_ids.size(), static_cast<std::size_t>(kPerBatch));
  EXPECT_EQ(sqlite_text(data_dir / "brisel.db", "PRAGMA integrity_check;"), "ok");

  auto server = Server::start_in(data_dir);
  ASSERT_TRUE(server);
  for (const auto& [id, status] : server->wait_all_settled(answered_ids)) {
    SCOPED_TRACE(id);
    EXPECT_EQ(status, "done");
    EXPECT_EQ(server->get("/api/documents/" + id + "/content").status, 200);
  }
  // An upload is stored whole or not at all, and whatever is stored gets processed.
  auto listed = server->get("/api/sessions/" + session + "/documents").json();
  std::set<std::string> names;
  std::vector<std::string> listed_ids;
  for (const auto& document : listed) {
    names.insert(document["filename"].get<std::string>());
    listed_ids.push_back(document["id"]);
  }
  // The list can hold documents whose ids never reached the client, so they are waited for
  // separately.
  for (const auto& [id, status] : server->wait_all_settled(listed_ids)) EXPECT_EQ(status, "done") << id;
  for (const auto& batch : batch_names) {
    std::size_t present = 0;
    for (const auto& name : batch) present += names.count(name);
    // With three files a count of 0 or 3 passes, and 1 or 2 means a half-stored upload. A batch
    // that was never sent is empty and gives 0; its batch[0] is not evaluated, since the message
    // is built only on failure.
    EXPECT_TRUE(present == 0 || present == batch.size()) << batch[0] << ": " << present << " of " << batch.size();
  }
  // More may be listed than was answered: a batch can be stored just before the kill, with its
  // answer lost.
  EXPECT_GE(listed.size(), answered_ids.size());
  EXPECT_EQ(server->terminate(), 0);
  // Checked a second time because the restarted server has since written results to the database
  // it took over.
  EXPECT_EQ(sqlite_text(data_dir / "brisel.db", "PRAGMA integrity_check;"), "ok");
}

}  // namespace
}  // namespace itest
