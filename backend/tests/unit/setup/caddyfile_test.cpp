/*
 * Checks render_caddyfile from three sides: the exact text for each TLS mode, the refusal of
 * values that would change the file's structure, and the reading of the result by Caddy itself.
 * The site helper builds matching inputs, so a test states only the mode and the values it cares
 * about. The exact texts pin the layout, while the run through "caddy adapt" shows that the layout
 * means what is intended; that last test is skipped where the caddy command is not found.
 */
#include "setup/caddyfile.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../http/temp_folder.hpp"

namespace brisel::setup {
namespace {

using http::testing_support::TempFolder;

// The scheme is derived from the mode because the renderer refuses a pair that disagrees, such as
// http with TlsMode::Internal. The address is filled in for each mode by default, yet the expected
// texts show it only for Acme.
CaddySite site(TlsMode mode, std::string cert = "", std::string key = "", std::string email = "admin@example.com") {
  const std::string scheme = mode == TlsMode::None ? "http" : "https";
  return CaddySite{{scheme, "brisel.example.com"}, {mode, std::move(cert), std::move(key)}, std::move(email), 8741};
}

TEST(Caddyfile, EachCertificateModeHasItsText) {
  struct Case {
    const char* label;
    CaddySite site;
    std::string expected;
  };
  // The space in "full chain.pem" shows why paths are quoted: unquoted, it would split into two
  // arguments of tls. Where a global options block is needed, it stands before the site block, as
  // Caddy requires.
  const std::vector<Case> cases = {
      {"files", site(TlsMode::Files, "/etc/brisel/full chain.pem", "/etc/brisel/key.pem"),
       "# Written by Brisel's first-run setup.\n"
       "https://brisel.example.com {\n"
       "\ttls \"/etc/brisel/full chain.pem\" \"/etc/brisel/key.pem\"\n"
       "\treverse_proxy 127.0.0.1:8741\n"
       "}\n"},
      {"internal", site(TlsMode::Internal),
       "# Written by Brisel's first-run setup.\n"
       "{\n\tskip_install_trust\n}\n\n"
       "https://brisel.example.com {\n"
       "\ttls internal\n"
       "\treverse_proxy 127.0.0.1:8741\n"
       "}\n"},
      {"acme", site(TlsMode::Acme),
       "# Written by Brisel's first-run setup.\n"
       "{\n\temail \"admin@example.com\"\n}\n\n"
       "https://brisel.example.com {\n"
       "\treverse_proxy 127.0.0.1:8741\n"
       "}\n"},
      {"none", site(TlsMode::None),
       "# Written by Brisel's first-run setup.\n"
       "http://brisel.example.com {\n"
       "\treverse_proxy 127.0.0.1:8741\n"
       "}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto text = render_caddyfile(c.site);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, c.expected);
  }
}

TEST(Caddyfile, ValuesThatCouldAddADirectiveAreRefused) {
  struct Case {
    const char* label;
    CaddySite site;
    const char* member;  // named in the refusal
  };
  // Each value would break out of its place if written as given. The key path with quotes would
  // become two arguments, the trailing backslash would escape the closing quote, and the brace
  // with a newline in the address would end the options block and open a site on port 80. The last
  // two cases build CaddySite directly, because site() cannot produce a bad host or a mismatched
  // scheme.
  const std::vector<Case> cases = {
      {"newline in the certificate path", site(TlsMode::Files, "/c.pem\n\treverse_proxy evil.example:80", "/k.pem"), "tls.cert_path"},
      {"quote in the key path", site(TlsMode::Files, "/c.pem", "/k.pem\" \"/other"), "tls.key_path"},
      {"braces in a path", site(TlsMode::Files, "/c.pem", "/{$HOME}/k.pem"), "tls.key_path"},
      {"backslash before the closing quote", site(TlsMode::Files, "/c.pem\\", "/k.pem"), "tls.cert_path"},
      {"empty certificate path", site(TlsMode::Files, "", "/k.pem"), "tls.cert_path"},
      {"closing brace in the ACME address", site(TlsMode::Acme, "", "", "a@b.example}\n:80 {"), "admin_email"},
      {"host that is not a name", CaddySite{{"https", "a.example {"}, {TlsMode::Internal, "", ""}, "", 8741}, "frontend_url"},
      {"scheme against the mode", CaddySite{{"http", "a.example"}, {TlsMode::Internal, "", ""}, "", 8741}, "frontend_url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto text = render_caddyfile(c.site);
    ASSERT_FALSE(text) << *text;
    // The message has to name the setting at fault, so a refusal for some other reason fails the
    // case.
    EXPECT_NE(text.error().find(c.member), std::string::npos) << text.error();
  }
}

// Caddy itself reads each file: the adapted JSON must hold the site, the proxy and the exact paths.
TEST(Caddyfile, CaddyAdaptsEveryMode) {
  if (std::system("command -v caddy >/dev/null 2>&1") != 0) GTEST_SKIP() << "caddy is not installed";
  TempFolder folder;
  const std::vector<CaddySite> sites = {site(TlsMode::Files, "/etc/brisel certs/#1.pem", "/etc/brisel/key.pem"),
                                        site(TlsMode::Internal), site(TlsMode::Acme), site(TlsMode::None)};
  for (const auto& one : sites) {
    SCOPED_TRACE(tls_mode_name(one.tls.mode));
    auto text = render_caddyfile(one);
    ASSERT_TRUE(text) << text.error();
    const auto file = folder.write("Caddyfile", *text);
    const auto output = folder.path() / "adapted.json";
    // The shell sees the paths inside single quotes; only standard output goes to the JSON file,
    // so Caddy's log lines cannot mix with it.
    const std::string command = "caddy adapt --config '" + file.string() + "' --adapter caddyfile > '" +
                                output.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << *text;
    std::ifstream in(output);
    const std::string adapted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions turned off, malformed JSON gives a discarded value, which the next line
    // reports together with the text.
    auto json = nlohmann::json::parse(adapted, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << adapted;
    // The searched text includes the JSON quotes, so the whole string must match and a longer host
    // name would not pass.
    EXPECT_NE(adapted.find("\"brisel.example.com\""), std::string::npos) << adapted;
    EXPECT_NE(adapted.find("\"127.0.0.1:8741\""), std::string::npos) << adapted;
    if (one.tls.mode == TlsMode::Files) {
      EXPECT_NE(adapted.find("\"/etc/brisel certs/#1.pem\""), std::string::npos) << adapted;
      EXPECT_NE(adapted.find("\"/etc/brisel/key.pem\""), std::string::npos) << adapted;
    }
    if (one.tls.mode == TlsMode::Internal) {
      // The skip_install_trust option turns up in the adapted JSON as install_trust set to false.
      EXPECT_NE(adapted.find("\"install_trust\":false"), std::string::npos) << adapted;
    }
    if (one.tls.mode == TlsMode::Acme) {
      EXPECT_NE(adapted.find("\"email\":\"admin@example.com\""), std::string::npos) << adapted;
    }
  }
}

}  // namespace
}  // namespace brisel::setup
