// A certificate authority made for one test run, and a server certificate it signed for 127.0.0.1
// and localhost: what a mail server or bucket behind an organisation's own authority presents.
#pragma once

#include <filesystem>

namespace itest {

struct TestAuthority {
  std::filesystem::path ca_certificate;      // PEM, the file BRISEL_TLS_CA_FILE names
  std::filesystem::path server_certificate;  // PEM
  std::filesystem::path server_key;          // PEM, unencrypted
};

// Writes the three files into `folder`; records a test failure and returns empty paths when OpenSSL
// refuses a step.
TestAuthority make_test_authority(const std::filesystem::path& folder);

}  // namespace itest
