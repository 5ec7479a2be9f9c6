// First-run setup through the service: the folder test, completion writing Caddyfile and
// litestream.yml and answering the administrator's first sign-in link, the refusals of requests that
// do not come straight from this machine, and secrets that never come back out.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "server_fixture.hpp"
#include "setup/sign_in_token.hpp"

namespace itest {
namespace {

namespace fs = std::filesystem;

using SetupTest = ServerTest;

// Both secrets go out inside completion() and are searched for by the last test. The bodies and
// that search share these constants, so a value changed here cannot leave the search looking for a
// text that was never sent.
constexpr const char* kSmtpPassword = "smtp-Pa55word-kept-inside";
constexpr const char* kBucketSecret = "bucket/Secret+kept-inside";

// Each call builds a fresh, complete body, so a test can spoil one field without touching the
// others' input. The certificate paths are empty: a caller asking for the "files" mode has to fill
// in both.
nlohmann::json completion(const std::string& mode = "internal") {
  return {{"frontend_url", "https://brisel.example.com"},
          {"admin_email", "Admin@Example.com"},
          {"smtp", {{"host", "127.0.0.1"}, {"port", 2525}, {"user", "mailer"}, {"password", kSmtpPassword},
                    {"sender", "brisel@example.com"}, {"tls", true}}},
          {"backup", {{"bucket", "brisel-backups"}, {"endpoint", "https://s3.example.com"}, {"region", "eu-west-3"},
                      {"access_key_id", "AKIDEXAMPLE"}, {"secret_access_key", kBucketSecret}, {"path", "brisel"}}},
          {"tls", {{"mode", mode}, {"cert_path", ""}, {"key_path", ""}}}};
}

// The mask drops the file type and keeps the permission bits: a regular file's 0100600 becomes
// 0600. A path that cannot be read gives 0, so comparing with 0600 also fails when the file is
// missing.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST_F(SetupTest, TestPathTellsAUsableFolderFromTheOthers) {
  TempDir folder;
  const auto file = folder.path() / "a-file";
  // The unnamed stream closes at the end of the statement, so the file is complete on disk before
  // the server looks at it.
  std::ofstream(file) << "x";
  const auto locked = folder.path() / "locked";
  fs::create_directory(locked);
  // Mode 0500: the owner may list and enter the folder but not create a file in it, which is what
  // the "cannot write" case needs when the tests do not run as root.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // Root writes anywhere permissions allow nothing; /proc takes no new file from anyone.
  const std::string unwritable = ::geteuid() == 0 ? "/proc" : locked.string();
  struct Case {
    std::string directory;
    bool ok;
    std::string said;  // a piece of `message` or `error`
  };
  // One case for each reason to refuse, then the usable folder. That last one is sent with a space
  // on both sides and must still pass, so the service has to trim the path before testing it.
  const std::vector<Case> cases = {
      {"backups", false, "absolute path"},
      {(folder.path() / "missing").string(), false, "does not exist"},
      {file.string(), false, "is not a folder"},
      {unwritable, false, "cannot write"},
      {" " + folder.path().string() + " ", true, "free"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    // A refused folder is still a successful test request: the status is 200 in every case, and
    // the verdict is in `ok`, with `message` on success and `error` otherwise.
    HttpResponse r = server->post_json("/api/setup/test-path", {{"directory", c.directory}});
    ASSERT_EQ(r.status, 200) << r.body;
    auto body = r.json();
    // The default is the opposite of what is expected, so an answer without `ok` fails instead of
    // passing by luck.
    EXPECT_EQ(body.value("ok", !c.ok), c.ok) << r.body;
    EXPECT_NE(body.value(c.ok ? "message" : "error", "").find(c.said), std::string::npos) << r.body;
  }
  // The two entries are a-file and locked, both made above. A third would be something the
  // successful case wrote into the folder and did not remove.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2) << "the probe file stayed";
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(SetupTest, CompletionWritesBothFilesAndAnswersAOneTimeLinkOnce) {
  // The whole object is compared, so a field added to this public answer fails here until someone
  // decides it may be shown.
  EXPECT_EQ(server->get("/api/setup/status").json(), nlohmann::json({{"configured", false}, {"local_access", true}, {"backups_available", false}}));
  HttpResponse done = server->post_json("/api/setup/complete", completion());
  ASSERT_EQ(done.status, 200) << done.body;
  // The link needs a name of its own: the smatch below keeps iterators into this string, and they
  // must stay valid until the token is copied out.
  const std::string link = done.json().value("sign_in_link", "");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(link, match, std::regex(R"(https://brisel\.example\.com/auth/callback\?token=([A-Za-z0-9_-]{43}))")))
      << link;
  const std::string token = match[1];

  const auto caddyfile = server->data_dir() / "Caddyfile";
  const auto litestream = server->data_dir() / "litestream.yml";
  // Readable and writable by the owner alone. The backup file is made from a body that carries the
  // bucket's keys.
  EXPECT_EQ(mode_of(caddyfile), 0600u);
  EXPECT_EQ(mode_of(litestream), 0600u);
  EXPECT_EQ(mode_of(server->database()), 0600u);
  const std::string caddy_text = read_file(caddyfile);
  EXPECT_NE(caddy_text.find("https://brisel.example.com {"), std::string::npos) << caddy_text;
  EXPECT_NE(caddy_text.find("\ttls internal\n"), std::string::npos) << caddy_text;
  // The proxy must point at the port this server really runs on, which differs from run to run, so
  // the expected line is built from port().
  EXPECT_NE(caddy_text.find("reverse_proxy 127.0.0.1:" + std::to_string(server->port())), std::string::npos) << caddy_text;
  const std::string litestream_text = read_file(litestream);
  // dump() turns the path into a quoted, escaped JSON string, so the text looked for has the form
  // `path: "/some/folder/file"`.
  EXPECT_NE(litestream_text.find("path: " + nlohmann::json(server->database().string()).dump()), std::string::npos)
      << litestream_text;
  EXPECT_NE(litestream_text.find("bucket: \"brisel-backups\""), std::string::npos) << litestream_text;

  // The same request from the same machine now reports no local access: being local stops counting
  // once an administrator exists.
  EXPECT_EQ(server->get("/api/setup/status").json(), nlohmann::json({{"configured", true}, {"local_access", false}, {"backups_available", false}}));
  // The second attempt asks for another TLS mode on purpose. With the same body, a rewritten
  // Caddyfile could be identical and the comparison below would not notice it.
  HttpResponse again = server->post_json("/api/setup/complete", completion("acme"));
  EXPECT_EQ(again.status, 410) << again.body;
  EXPECT_EQ(read_file(caddyfile), caddy_text) << "a refused completion changed the Caddyfile";

  ASSERT_EQ(server->terminate(), 0);
  const auto db = server->database();
  EXPECT_EQ(sqlite_text(db, "SELECT email || ' ' || role FROM users"), "Admin@Example.com admin");
  // The stored address keeps its capitals, yet this differently written one finds it: the column
  // compares without regard to case, so one address cannot become two users by spelling.
  EXPECT_EQ(sqlite_text(db, "SELECT COUNT(*) FROM users WHERE email = 'admin@example.COM'"), "1");
  // The database holds the hash and never the token itself. The link has not been followed in this
  // test, so its row still has no used_at.
  EXPECT_EQ(sqlite_text(db, "SELECT token_hash FROM sign_in_tokens WHERE used_at IS NULL"),
            brisel::setup::sign_in_token_hash(token));
  // Good for fifteen minutes from the moment the administrator was made.
  EXPECT_EQ(sqlite_text(db,
                        "SELECT (julianday(t.expires_at) - julianday(u.created_at)) * 1440 BETWEEN 14.9 AND 15.1"
                        " FROM sign_in_tokens t JOIN users u ON u.id = t.user_id"),
            "1");
}

TEST_F(SetupTest, InvalidValuesAnswer400AndWriteNothing) {
  struct Case {
    const char* label;
    nlohmann::json body;
    const char* said;
  };
  // Every body starts from a valid completion and changes only the fields of its case, so a 400
  // can come from nothing else.
  nlohmann::json missing_files = completion("files");
  missing_files["tls"]["cert_path"] = "/nonexistent/fullchain.pem";
  missing_files["tls"]["key_path"] = "/nonexistent/privkey.pem";
  nlohmann::json local_acme = completion("acme");
  // ACME proves control of a public name, and .local is reserved for the local network, so no
  // public certificate can be issued for it.
  local_acme["frontend_url"] = "https://brisel.local";
  nlohmann::json hostile_path = completion("files");
  // Copied as it stands, the line break would end the certificate line in the Caddyfile and the
  // rest would be read as a directive of its own.
  hostile_path["tls"]["cert_path"] = "/etc/c.pem\n\treverse_proxy evil.example:80";
  hostile_path["tls"]["key_path"] = "/etc/k.pem";
  const std::vector<Case> cases = {
      {"certificate files missing", missing_files, "tls.cert_path"},
      {"local name with ACME", local_acme, "frontend_url"},
      {"newline in a path", hostile_path, "tls.cert_path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HttpResponse r = server->post_json("/api/setup/complete", c.body);
    EXPECT_EQ(r.status, 400) << r.body;
    // The detail has to name the field by its path in the body, so that the page can tell which
    // input to correct.
    EXPECT_NE(r.json().value("detail", "").find(c.said), std::string::npos) << r.body;
  }
  // Looked at after all the cases, so a file written by any one of them is found.
  EXPECT_FALSE(fs::exists(server->data_dir() / "Caddyfile"));
  EXPECT_FALSE(fs::exists(server->data_dir() / "litestream.yml"));
  EXPECT_EQ(server->get("/api/setup/status").json(), nlohmann::json({{"configured", false}, {"local_access", true}, {"backups_available", false}}));
}

TEST_F(SetupTest, OnlyRequestsStraightFromThisMachineAreAnswered) {
  const std::string port = std::to_string(server->port());
  struct Case {
    Headers headers;
    int status;
  };
  // One header per row. A forwarding header means that a proxy stands between the sender and the
  // service, whatever address the connection itself comes from.
  const std::vector<Case> cases = {
      {{{"X-Forwarded-For", "203.0.113.7"}}, 403},
      {{{"Forwarded", "for=203.0.113.7;proto=https"}}, 403},
      {{{"X-Real-IP", "203.0.113.7"}}, 403},
      {{{"X-Forwarded-Host", "brisel.example.com"}}, 403},
      {{{"Host", "brisel.example.com"}}, 421},  // refused at the door, before any route
      {{{"Host", "localhost:" + port}}, 200},
      {{{"Host", "[::1]:" + port}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.front().first + ": " + c.headers.front().second);
    EXPECT_EQ(server->post_json("/api/setup/test-path", {{"directory", "/tmp"}}, c.headers).status, c.status);
    // The body is invalid on purpose. A request let through stops at 400 instead of completing
    // setup, which would change the answers to the rows after it. With X-Real-IP both calls give
    // 403; with localhost they give 200 and 400.
    const int completed = server->post_json("/api/setup/complete", {{"frontend_url", "x"}}, c.headers).status;
    EXPECT_EQ(completed, c.status == 200 ? 400 : c.status);
  }
  // Whether setup is done is no secret: the page asks it through the proxy too.
  EXPECT_EQ(server->get("/api/setup/status", {{"X-Forwarded-For", "203.0.113.7"}}).status, 200);
}

TEST_F(SetupTest, SecretsAppearInNoAnswerAndNoLogLine) {
  std::string answers;
  nlohmann::json smtp_test = completion()["smtp"];
  smtp_test["port"] = 1;  // nothing listens there: the test fails and says why
  smtp_test["tls"] = false;
  smtp_test["send_to"] = "admin@example.com";
  answers += server->post_json("/api/setup/test-smtp", smtp_test).body;
  nlohmann::json bucket_test = completion()["backup"];
  bucket_test["endpoint"] = "http://127.0.0.1:1";
  answers += server->post_json("/api/setup/test-bucket", bucket_test).body;
  // The refused completion goes before the accepted one, because after a success the route answers
  // 410 without getting to the address.
  nlohmann::json bad = completion();
  bad["admin_email"] = "nobody";
  answers += server->post_json("/api/setup/complete", bad).body;
  answers += server->post_json("/api/setup/complete", completion()).body;
  answers += server->get("/api/setup/status").body;
  // These two checks show that the answers really hold a failed test and a completed setup.
  // Without them, finding no secret in an empty text would pass as well.
  EXPECT_NE(answers.find("\"ok\":false"), std::string::npos) << answers;
  EXPECT_NE(answers.find("sign_in_link"), std::string::npos) << answers;

  // Stopped first, so that the output read below is all the server will ever write.
  ASSERT_EQ(server->terminate(), 0);
  const std::string logs = server->stdout_text() + server->stderr_text();
  EXPECT_NE(logs.find("First-run setup completed"), std::string::npos) << logs;
  for (const std::string secret : {kSmtpPassword, kBucketSecret}) {
    EXPECT_EQ(answers.find(secret), std::string::npos) << answers;
    EXPECT_EQ(logs.find(secret), std::string::npos) << logs;
  }
}

}  // namespace
}  // namespace itest
