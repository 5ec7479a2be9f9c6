/*
 * Gives the sign-in tests a running server with a mail server beside it, and the means to act as
 * any user. SetUp starts the mail sink before the server and its setup, because completing setup
 * hands over the sink's port. Users and tokens are written into the database through a connection
 * of the test's own, while signing in and creating sessions go over HTTP with the headers
 * from_public builds. Mail comes back as files written by the sink process, which messages() reads
 * and read_mail() decodes. The server is stopped in TearDown, the sink process when its MailSink
 * is destroyed.
 */
#include "sign_in_fixture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "setup/sign_in_token.hpp"
#include "store/clock.hpp"
#include "store/sign_in.hpp"
#include "store/sqlite.hpp"
#include "store/users.hpp"

// POSIX leaves this declaration to the program. posix_spawn needs it to pass the tests'
// environment on to the sink.
extern char** environ;

namespace itest {

namespace fs = std::filesystem;
namespace store = brisel::store;
using Clock = std::chrono::steady_clock;

namespace {

// Goes up two levels from the data folder: from /x/tests/a/b it gives
// /x/tests/support/mail_sink.py. Moving the data folder deeper or higher breaks this.
fs::path mail_sink_script() {
  return fs::path(BRISEL_SERVER_TEST_DATA).parent_path().parent_path() / "support" / "mail_sink.py";
}

// Polls without blocking and reaps the child when it has ended. It asks at least once, even with a
// deadline of zero. True can come only once per child: after that there is nothing left to wait
// for.
bool exited(pid_t pid, std::chrono::seconds deadline) {
  const auto until = Clock::now() + deadline;
  do {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < until);
  return false;
}

// Reads two hexadecimal digits as one byte: "3D" is 61, the character "=". Text that does not
// start with such a digit makes stoi throw.
std::string hex_decoded(std::string_view pair) {
  return std::string(1, static_cast<char>(std::stoi(std::string(pair), nullptr, 16)));
}

// RFC 2045 quoted-printable: soft breaks go, "=XX" becomes its byte.
std::string quoted_printable_decoded(std::string_view text) {
  std::string out;
  // With the loop's own step, `i += 2` passes over three characters. "a=3Db=\r\nc" becomes "a=bc":
  // the first "=" is decoded, the second goes with its line break. A "=" with fewer than two
  // characters after it is dropped.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
    } else if (text.substr(i + 1, 2) == "\r\n") {
      i += 2;
    } else if (i + 2 < text.size()) {
      out += hex_decoded(text.substr(i + 1, 2));
      i += 2;
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<MailSink> MailSink::start() {
  std::unique_ptr<MailSink> sink(new MailSink());
  sink->port_ = free_port();
  const fs::path log = sink->folder_.path() / "sink.log";
  // Made before the sink starts, because messages() lists this folder and listing a missing one
  // throws. The log stays outside it.
  const fs::path messages = sink->folder_.path() / "messages";
  fs::create_directory(messages);
  std::vector<std::string> args = {"/usr/bin/python3", mail_sink_script().string(), "--port",
                                   std::to_string(sink->port_), "--dir", messages.string()};
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must not change or go away before the
  // spawn. The list has to end with a null.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the opening of the log: stderr becomes a copy of whatever stdout is at that
  // moment.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int rc = posix_spawn(&sink->pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so the message is made from `rc` and not from
  // errno.
  if (rc != 0) {
    ADD_FAILURE() << "cannot start the mail sink: " << std::strerror(rc);
    return nullptr;
  }
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (read_file(log).find("ready") == std::string::npos) {
    int status = 0;
    // Watching for the child's exit as well as the time reports a script that fails at once, with
    // its output, instead of after a minute.
    if (Clock::now() > until || ::waitpid(sink->pid_, &status, WNOHANG) == sink->pid_) {
      ADD_FAILURE() << "the mail sink did not start:\n" << read_file(log);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return sink;
}

MailSink::~MailSink() {
  // The id starts at -1, and kill() with -1 would signal every process this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // The second wait reaps the killed child. All this happens before folder_ is destroyed, since
  // members go after the destructor's body, so the sink does not lose its folder while it is still
  // writing.
  if (!exited(pid_, std::chrono::seconds(30))) {
    ::kill(pid_, SIGKILL);
    exited(pid_, std::chrono::seconds(30));
  }
}

std::vector<std::string> MailSink::messages() const {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder_.path() / "messages"))
    if (entry.path().extension() == ".eml") files.push_back(entry.path());  // ".part" is still being written
  // A directory is listed in no particular order. Sorting by name gives the order of arrival as
  // long as the sink names its files in ascending order.
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& file : files) out.push_back(read_file(file));
  return out;
}

// When time runs out, what has arrived is returned without a failure, so callers have to check the
// size themselves.
std::vector<std::string> MailSink::wait_for(std::size_t count, std::chrono::seconds deadline) const {
  const auto until = Clock::now() + deadline;
  auto arrived = messages();
  while (arrived.size() < count && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    arrived = messages();
  }
  return arrived;
}

Mail read_mail(const std::string& raw) {
  Mail mail;
  const auto head_end = raw.find("\r\n\r\n");
  // Without a blank line everything counts as headers and the text stays empty. The last header is
  // kept without its line end, which matters when searching for a whole line.
  mail.headers = raw.substr(0, head_end);
  if (head_end != std::string::npos) mail.text = quoted_printable_decoded(std::string_view(raw).substr(head_end + 4));
  std::smatch to;
  if (std::regex_search(mail.headers, to, std::regex("^X-Envelope-To: ([^\r\n]*)"))) mail.envelope_to = to[1];
  return mail;
}

std::string link_token(const std::string& text) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(R"(https://brisel\.example/auth/callback\?token=([A-Za-z0-9_-]+))")))
    return "";
  return match[1];
}

Headers from_public(const std::string& cookie, const std::string& client) {
  Headers headers = {{"Host", kPublicHost}, {"Origin", kPublicOrigin}, {"X-Forwarded-For", client}};
  if (!cookie.empty()) headers.emplace_back("Cookie", cookie);
  return headers;
}

// "brisel_session=abc; Path=/" gives "brisel_session=abc", the form in which a browser sends it
// back in its Cookie header.
std::string session_cookie_of(const HttpResponse& response) {
  auto set_cookie = response.header("Set-Cookie");
  if (!set_cookie) return "";
  return set_cookie->substr(0, set_cookie->find(';'));
}

void SignInServerTest::SetUp() {
  mail = MailSink::start();
  ASSERT_TRUE(mail) << "the mail sink did not start";
  page = std::make_unique<TempDir>();
  std::ofstream(page->path() / "index.html") << "<!doctype html><title>Brisel</title>";
  Server::Options options;
  options.extra_env = {{"BRISEL_WEB_MODE", "1"}, {"BRISEL_STATIC_DIR", page->path().string()}};
  server = Server::start(std::move(options));
  ASSERT_TRUE(server) << "brisel-server did not start";
  // A derived fixture clears the flag in its constructor, which googletest runs before SetUp.
  if (configure) admin_token = complete_setup();
}

// Every test ends with a clean stop: SIGTERM, exit 0.
void SignInServerTest::TearDown() {
  // googletest calls this even after a failed SetUp, when there may be no server, and a test may
  // have stopped the server itself.
  if (server && server->running()) {
    const int code = server->terminate();
    EXPECT_EQ(code, 0) << "stderr:\n" << server->stderr_text();
  }
}

std::string SignInServerTest::complete_setup() {
  const nlohmann::json completion = {
      {"frontend_url", kPublicOrigin},
      {"admin_email", kAdminEmail},
      {"smtp", {{"host", "127.0.0.1"}, {"port", mail->port()}, {"user", ""}, {"password", ""},
                {"sender", "brisel@example.com"}, {"tls", false}}},
      {"backup", nullptr},
      {"tls", {{"mode", "internal"}, {"cert_path", ""}, {"key_path", ""}}}};
  HttpResponse done = server->post_json("/api/setup/complete", completion);
  EXPECT_EQ(done.status, 200) << done.body;
  auto body = done.json();
  // value() throws on anything but an object, so another kind of answer is turned into an empty
  // token. The EXPECT checks are used because ASSERT needs a function that returns void.
  const std::string token = link_token(body.is_object() ? body.value("sign_in_link", std::string()) : std::string());
  EXPECT_FALSE(token.empty()) << done.body;
  return token;
}

store::Connection SignInServerTest::database() const {
  auto db = store::Connection::open(server->database());
  if (!db) throw std::runtime_error("cannot open the test server's database: " + db.error());
  return std::move(*db);
}

std::int64_t SignInServerTest::add_user(const std::string& email) {
  auto db = database();
  // The lookup has three outcomes: an error, no such user, or a user. Only the last returns here,
  // so asking twice for the same address gives the same id.
  if (auto found = store::find_active_user(db, email); found && *found) return (*found)->id;
  auto added = store::add_user(db, email, "user", store::now_iso8601());
  if (!added) ADD_FAILURE() << added.error();
  return added ? added->user.id : -1;
}

void SignInServerTest::remove_user(const std::string& email) {
  auto db = database();
  auto removed = store::remove_user(db, email, store::now_iso8601());
  if (!removed) ADD_FAILURE() << removed.error();
}

void SignInServerTest::add_token(std::int64_t user_id, const std::string& token,
                                 std::chrono::system_clock::time_point expires_at) {
  auto db = database();
  // Only the hash is stored, as the service does it, so verifying the plain token later finds this
  // row.
  auto added = store::add_sign_in_token(db, user_id, brisel::setup::sign_in_token_hash(token), expires_at);
  if (!added) ADD_FAILURE() << added.error();
}

// Makes a token, stores its hash for the user and trades the plain token for a cookie. No link is
// requested, so this sends no mail and uses up none of the request limits. Each call opens a
// separate web session.
std::string SignInServerTest::sign_in(const std::string& email) {
  auto token = brisel::setup::new_sign_in_token();
  if (!token) {
    ADD_FAILURE() << token.error();
    return "";
  }
  add_token(add_user(email), token->token, std::chrono::system_clock::now() + std::chrono::minutes(15));
  HttpResponse r = server->post_json("/api/auth/magic-link/verify", {{"token", token->token}}, from_public());
  EXPECT_EQ(r.status, 204) << email << ": " << r.body;
  return session_cookie_of(r);
}

std::string SignInServerTest::create_session(const std::string& cookie, const std::string& name) {
  HttpResponse r = server->post_json("/api/sessions", {{"name", name}}, from_public(cookie));
  EXPECT_EQ(r.status, 201) << r.body;
  auto body = r.json();
  return body.is_object() ? body.value("id", std::string()) : std::string();
}

}  // namespace itest
