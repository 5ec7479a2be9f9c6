/*
 * Feeds completion_from_json one valid body and variations of it. The first test follows accepted
 * values through trimming, normalising and the choice of backup type; the second replaces one
 * member at a time and checks that the error starts with the expected name. Both take fresh copies
 * from completion_body, so a change made for one case does not reach the next.
 */
#include "setup/setup_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brisel::setup {
namespace {

using nlohmann::json;

// Its spaces, capitals and stray slashes let the first test tell a cleaned value from a copied
// one. Because it is accepted as it stands, a refusal in the second test can only come from the
// member changed there.
json completion_body() {
  return {{"frontend_url", " https://Brisel.example.com/ "},
          {"admin_email", " admin@example.com "},
          {"smtp", {{"host", "smtp.example.com"}, {"port", 587}, {"user", "mailer"}, {"password", " pass "},
                    {"sender", "brisel@example.com"}, {"tls", true}}},
          {"backup", {{"bucket", "brisel-backups"}, {"endpoint", "s3.fr-par.scw.cloud/"}, {"region", "fr-par"},
                      {"access_key_id", "KEY"}, {"secret_access_key", " secret "}, {"path", "/office/brisel/"}}},
          {"tls", {{"mode", "files"}, {"cert_path", " /etc/c.pem "}, {"key_path", "/etc/k.pem"}}}};
}

TEST(SetupJson, ACompletionIsReadTrimmedAndNormalised) {
  auto read = completion_from_json(completion_body());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->address.origin(), "https://brisel.example.com");
  EXPECT_EQ(read->admin_email, "admin@example.com");
  EXPECT_EQ(read->smtp.password, " pass ");  // as typed
  EXPECT_EQ(read->tls.cert_path, "/etc/c.pem");
  ASSERT_TRUE(read->backup);
  // std::get throws if the variant holds another type, so this also checks that a body with a
  // bucket becomes BucketSettings.
  const auto& bucket = std::get<BucketSettings>(*read->backup);
  EXPECT_EQ(bucket.endpoint, "https://s3.fr-par.scw.cloud");
  EXPECT_EQ(bucket.path, "office/brisel");
  EXPECT_EQ(bucket.secret_access_key, " secret ");

  json folder = completion_body();
  folder["backup"] = {{"directory", " /Volumes/backups "}};
  // Empty certificate paths pass in internal mode, whereas a blank key path is refused in files
  // mode by the table below.
  folder["tls"] = {{"mode", "internal"}, {"cert_path", ""}, {"key_path", ""}};
  auto local = completion_from_json(folder);
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(std::get<FolderSettings>(*local->backup).directory, "/Volumes/backups");

  json skipped = completion_body();
  // A null backup is a valid choice and leaves the optional empty; a string in its place is
  // refused.
  skipped["backup"] = nullptr;
  auto none = completion_from_json(skipped);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->backup);
}

TEST(SetupJson, InvalidValuesAreRefusedNamingTheirMember) {
  struct Case {
    const char* label;
    // A pointer rather than a key, so that a nested member such as /smtp/port is replaced by one
    // assignment.
    json::json_pointer member;
    json value;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"unknown mode", json::json_pointer("/tls/mode"), "self-signed", "tls.mode"},
      {"files without a key path", json::json_pointer("/tls/key_path"), " ", "tls"},
      {"URL with a port", json::json_pointer("/frontend_url"), "https://brisel.example.com:8741", "frontend_url: leave out the port"},
      {"address without @", json::json_pointer("/admin_email"), "admin.example.com", "admin_email"},
      {"port 0", json::json_pointer("/smtp/port"), 0, "smtp.port"},
      {"port 70000", json::json_pointer("/smtp/port"), 70000, "smtp.port"},
      {"port as text", json::json_pointer("/smtp/port"), "587", "smtp.port"},
      {"sender of two characters", json::json_pointer("/smtp/sender"), "a@", "smtp.sender"},
      {"empty mail host", json::json_pointer("/smtp/host"), "  ", "smtp.host"},
      {"mail host with a path", json::json_pointer("/smtp/host"), "smtp.example.com/x", "smtp.host"},
      {"STARTTLS as text", json::json_pointer("/smtp/tls"), "yes", "smtp.tls"},
      {"bucket of two characters", json::json_pointer("/backup/bucket"), "ab", "backup.bucket"},
      {"no access key id", json::json_pointer("/backup/access_key_id"), "", "backup.access_key_id"},
      {"no secret", json::json_pointer("/backup/secret_access_key"), "", "backup.secret_access_key"},
      {"endpoint with a path", json::json_pointer("/backup/endpoint"), "https://s3.example.com/bucket", "backup.endpoint"},
      {"endpoint of another scheme", json::json_pointer("/backup/endpoint"), "ftp://s3.example.com", "backup.endpoint"},
      {"prefix climbing out", json::json_pointer("/backup/path"), "brisel/../other", "backup.path"},
      {"control character in a secret", json::json_pointer("/backup/secret_access_key"), "a\nb", "backup.secret_access_key"},
      {"backup neither object nor null", json::json_pointer("/backup"), "cloud", "backup"},
      {"relative backup folder", json::json_pointer("/backup"), json{{"directory", "backups"}}, "backup.directory"},
      {"no SMTP settings", json::json_pointer("/smtp"), nullptr, "smtp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    json body = completion_body();
    body[c.member] = c.value;
    auto read = completion_from_json(body);
    ASSERT_FALSE(read);
    // rfind at position 0 matches only a prefix, so the words after the member name are free, and
    // a short entry such as "tls" would also accept an error starting with tls.key_path.
    EXPECT_EQ(read.error().rfind(c.refusal, 0), 0u) << read.error();
  }
}

}  // namespace
}  // namespace brisel::setup
