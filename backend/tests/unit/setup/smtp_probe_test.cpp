/*
 * Runs send_test_mail against a fake mail server on a loopback port and checks both sides: the
 * result's flag and text, and the commands, login and message the server recorded. Failure cases
 * also check that the password stays out of the text. The exchanges run in blocks of their own,
 * which end the peer's life before the recordings are read.
 */
#include "setup/smtp_probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_mail_server.hpp"
#include "loopback_peer.hpp"

namespace brisel::setup {
namespace {

using testing_support::closed_port;
using testing_support::FakeMailServer;
using testing_support::LoopbackPeer;
using testing_support::PeerSocket;

constexpr const char* kPassword = "pa55-W0rd-never-shown";

// The password is set even when user is empty, so the test without a user shows that the user
// alone decides whether a login happens.
SmtpSettings settings_for(unsigned short port, bool starttls, std::string user) {
  return SmtpSettings{"127.0.0.1", port, std::move(user), kPassword, "brisel@example.com", starttls};
}

TEST(SmtpProbe, SendsOneMessageWithTheLoginAndTheAddresses) {
  FakeMailServer fake;
  ProbeResult result;
  {
    LoopbackPeer peer([&](PeerSocket& client) { fake.serve(client); });
    result = send_test_mail(settings_for(peer.port(), false, "mailer"), "admin@example.com");
  }
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text, "Test message sent to admin@example.com.");
  // The recorded login is a zero byte, the user, a zero byte and the password. The length 8 counts
  // 1 + 6 + 1 bytes; without it the string would end at the literal's first zero byte and be
  // empty.
  EXPECT_EQ(fake.credentials, std::string("\0mailer\0", 8) + kPassword);
  EXPECT_NE(std::find(fake.commands.begin(), fake.commands.end(), "MAIL FROM:<brisel@example.com>"), fake.commands.end());
  EXPECT_NE(std::find(fake.commands.begin(), fake.commands.end(), "RCPT TO:<admin@example.com>"), fake.commands.end());
  EXPECT_NE(fake.message.find("Subject: Brisel test message"), std::string::npos) << fake.message;
  EXPECT_NE(fake.message.find("To: admin@example.com"), std::string::npos) << fake.message;
}

TEST(SmtpProbe, LogsInOnlyWhenAUserIsGiven) {
  FakeMailServer fake;
  ProbeResult result;
  {
    LoopbackPeer peer([&](PeerSocket& client) { fake.serve(client); });
    result = send_test_mail(settings_for(peer.port(), false, ""), "admin@example.com");
  }
  ASSERT_TRUE(result.ok) << result.text;
  // rfind returns 0 here only for a command that starts with AUTH, so one login attempt fails the
  // test.
  for (const auto& command : fake.commands) EXPECT_NE(command.rfind("AUTH", 0), 0u) << command;
}

TEST(SmtpProbe, FailuresSayWhatWentWrongWithoutThePassword) {
  struct Case {
    const char* label;
    bool starttls;
    std::string login_reply;
    bool listening;
    const char* expected;  // a piece of the failure text
  };
  const std::vector<Case> cases = {
      // The server's own words come back, its echo of the password masked.
      {"login refused", false, std::string("535 5.7.8 Bad credentials for ") + kPassword, true,
       "(the server said \"535 5.7.8 Bad credentials for ***\")"},
      {"STARTTLS required, not offered", true, "235 ok", true, "could not be sent"},
      {"nobody listening", false, "235 ok", false, "could not be sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeMailServer fake;
    fake.login_reply = c.login_reply;
    ProbeResult result;
    {
      LoopbackPeer peer([&](PeerSocket& client) { fake.serve(client); });
      // The peer is started in every case; with listening false the probe gets closed_port()
      // instead, so connecting is the step that fails.
      const unsigned short port = c.listening ? peer.port() : closed_port();
      result = send_test_mail(settings_for(port, c.starttls, "mailer"), "admin@example.com");
    }
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.text.find(c.expected), std::string::npos) << result.text;
    EXPECT_EQ(result.text.find(kPassword), std::string::npos) << result.text;
    EXPECT_TRUE(fake.message.empty()) << "nothing may be sent after a failed step";
  }
}

TEST(SmtpProbe, RefusesAddressesThatCouldAddCommandsOrHeaders) {
  // The first address carries a line break and a second command, the second a bracket that would
  // end the RCPT TO argument early, the third lacks the @ and the fourth holds a space.
  const std::vector<std::string> addresses = {"admin@example.com\r\nRCPT TO:<other@example.com>",
                                              "admin@example.com>", "no-at-sign", "two words@example.com"};
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    // Nothing is contacted: port 9 would only time out.
    EXPECT_FALSE(send_test_mail(settings_for(9, false, ""), address).ok);
  }
}

}  // namespace
}  // namespace brisel::setup
