// A server set up for the public address https://brisel.example, its mail going to a real SMTP
// server of the tests, users added straight into its database, and requests sent the way the reverse
// proxy forwards them from the public side.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server_harness.hpp"
#include "store/sqlite.hpp"

namespace itest {

inline constexpr const char* kPublicHost = "brisel.example";
inline constexpr const char* kPublicOrigin = "https://brisel.example";
inline constexpr const char* kAdminEmail = "admin@example.com";

// aiosmtpd on a free loopback port (tests/support/mail_sink.py): every message it accepts is a file.
class MailSink {
 public:
  // Null, with a test failure, when it does not say "ready".
  static std::unique_ptr<MailSink> start();
  ~MailSink();
  MailSink(const MailSink&) = delete;
  MailSink& operator=(const MailSink&) = delete;

  unsigned short port() const { return port_; }
  // The whole messages accepted so far, in order of arrival.
  std::vector<std::string> messages() const;
  // Waits (generously) until at least `count` messages arrived; all of them.
  std::vector<std::string> wait_for(std::size_t count, std::chrono::seconds deadline = std::chrono::seconds(60)) const;

 private:
  MailSink() = default;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  TempDir folder_;
};

// One accepted message: whom the envelope named, its headers and its quoted-printable text decoded.
struct Mail {
  std::string envelope_to;
  std::string headers;
  std::string text;
};
Mail read_mail(const std::string& raw);

// The token of the first sign-in link on the public origin in a text, "" when there is none.
std::string link_token(const std::string& text);

// A request as Caddy forwards it from the public side (from `client`), signed in when `cookie` is given.
Headers from_public(const std::string& cookie = "", const std::string& client = "198.51.100.20");
// The "brisel_session=…" pair an answer's Set-Cookie sets, "" when none.
std::string session_cookie_of(const HttpResponse& response);

class SignInServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Completes setup for the public address with the mail sink as SMTP server; the token of the
  // administrator's first sign-in link.
  std::string complete_setup();

  // A user added as the `users add` command does (found when present already); their id.
  std::int64_t add_user(const std::string& email);
  void remove_user(const std::string& email);
  // Writes a sign-in token for the user (past or future expiry) into the database.
  void add_token(std::int64_t user_id, const std::string& token, std::chrono::system_clock::time_point expires_at);
  // The user's cookie after signing in through the link's endpoint (the user made when missing).
  std::string sign_in(const std::string& email);

  // A connection of the test's own to the running server's database.
  brisel::store::Connection database() const;

  // A session of the signed-in user; its id.
  std::string create_session(const std::string& cookie, const std::string& name);

  bool configure = true;  // false: the server stays as first started, before setup
  std::unique_ptr<MailSink> mail;
  std::unique_ptr<Server> server;
  std::unique_ptr<TempDir> page;  // the web-mode page's files
  std::string admin_token;        // the token of the link setup answered
};

class UnconfiguredServerTest : public SignInServerTest {
 protected:
  UnconfiguredServerTest() { configure = false; }
};

}  // namespace itest
