/*
 * Runs check_public_url over a table of addresses paired with a TLS mode and compares the verdict
 * with the expected problem or, when none is expected, with the normalised origin. Addresses that
 * break two rules pin which problem is reported first. The same host can pass in one mode and fail
 * in another, so a row means nothing without its mode.
 */
#include "setup/public_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brisel::setup {
namespace {

TEST(PublicUrl, TheScreensRulesInOrder) {
  struct Case {
    std::string url;
    TlsMode mode;
    // An empty optional means the address is accepted; it is compared directly with the verdict's
    // own problem.
    std::optional<UrlProblem> problem;
    std::string origin;  // when accepted
  };
  using P = UrlProblem;
  // The order shows in rows that are wrong twice: https with :8741/app gives Port, so the port is
  // judged before the path, and http with /app in Files mode gives Path, so the path is judged
  // before the scheme. Default ports, a lone slash and an empty query or fragment are dropped,
  // while :80 is not the default of https and gives Port.
  const std::vector<Case> cases = {
      {"https://brisel.example.com", TlsMode::Acme, std::nullopt, "https://brisel.example.com"},
      {"  HTTPS://Brisel.Example.COM/  ", TlsMode::Files, std::nullopt, "https://brisel.example.com"},
      {"https://brisel.example.com:443", TlsMode::Internal, std::nullopt, "https://brisel.example.com"},
      {"http://brisel.example.com:80/", TlsMode::None, std::nullopt, "http://brisel.example.com"},
      {"https://brisel.example.com/?#", TlsMode::Files, std::nullopt, "https://brisel.example.com"},
      {"https://[2001:db8::1]", TlsMode::Internal, std::nullopt, "https://[2001:db8::1]"},
      {"brisel.example.com", TlsMode::Acme, P::Invalid, ""},
      {"ftp://brisel.example.com", TlsMode::Acme, P::Invalid, ""},
      {"https://", TlsMode::Acme, P::Invalid, ""},
      {"https://user:pw@brisel.example.com", TlsMode::Acme, P::Invalid, ""},
      {"https://bri sel.example.com", TlsMode::Acme, P::Invalid, ""},
      {"https://brisel.example.com:99999", TlsMode::Acme, P::Invalid, ""},
      {"https://[::1", TlsMode::Internal, P::Invalid, ""},
      {"https://brisel.example.com:8741", TlsMode::Acme, P::Port, ""},
      {"https://brisel.example.com:80", TlsMode::Acme, P::Port, ""},
      {"https://brisel.example.com:8741/app", TlsMode::Acme, P::Port, ""},
      {"https://brisel.example.com/app", TlsMode::Acme, P::Path, ""},
      {"https://brisel.example.com?x=1", TlsMode::Acme, P::Path, ""},
      {"https://brisel.example.com/#top", TlsMode::Acme, P::Path, ""},
      {"http://brisel.example.com/app", TlsMode::Files, P::Path, ""},
      {"http://brisel.example.com", TlsMode::Files, P::Scheme, ""},
      {"http://brisel.example.com", TlsMode::Acme, P::Scheme, ""},
      {"https://brisel.example.com", TlsMode::None, P::Scheme, ""},
      {"https://192.168.1.10", TlsMode::Acme, P::NotPublic, ""},
      {"https://10.1", TlsMode::Acme, P::NotPublic, ""},
      {"https://[2001:db8::1]", TlsMode::Acme, P::NotPublic, ""},
      {"https://localhost", TlsMode::Acme, P::NotPublic, ""},
      {"https://brisel.localhost", TlsMode::Acme, P::NotPublic, ""},
      {"https://nas.local", TlsMode::Acme, P::NotPublic, ""},
      {"https://brisel.corp.internal", TlsMode::Acme, P::NotPublic, ""},
      {"https://box.home.arpa", TlsMode::Acme, P::NotPublic, ""},
      {"https://intranet", TlsMode::Acme, P::NotPublic, ""},
      {"https://192.168.1.10", TlsMode::Internal, std::nullopt, "https://192.168.1.10"},
      {"https://nas.local", TlsMode::Files, std::nullopt, "https://nas.local"},
      {"http://localhost", TlsMode::None, std::nullopt, "http://localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " in mode " + std::string(tls_mode_name(c.mode)));
    UrlVerdict verdict = check_public_url(c.url, c.mode);
    EXPECT_EQ(verdict.problem, c.problem);
    // The origin is compared only for accepted rows; the empty text in refused rows is not
    // checked.
    if (!c.problem) {
      EXPECT_EQ(verdict.address.origin(), c.origin);
    }
  }
}

}  // namespace
}  // namespace brisel::setup
