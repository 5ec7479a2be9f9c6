// Setup's mail and bucket tests through the service against real peers, as users have them: an SMTP
// server (aiosmtpd) that requires STARTTLS and a login, one that offers no STARTTLS, and an S3 server
// (s3rver) that refuses a request whose Signature V4 it computes differently. The mail server's
// certificate comes from an authority made here, which the service trusts through BRISEL_TLS_CA_FILE.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peer_process.hpp"
#include "server_fixture.hpp"
#include "test_authority.hpp"

namespace itest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMailUser = "mailer";
constexpr const char* kMailPassword = "smtp-Pa55word-for-peers";
constexpr const char* kKeyId = "AKIDPEERTEST";
constexpr const char* kSecret = "peer/Secret+Access-Key";
constexpr const char* kBucket = "brisel-backups";
constexpr const char* kRegion = "eu-west-3";
constexpr const char* kProbeMark = ".brisel-setup-probe-";

fs::path support_folder() { return fs::path(BRISEL_SERVER_TEST_DATA).parent_path().parent_path() / "support"; }

std::vector<fs::path> files_under(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

void stop(std::unique_ptr<Server>& server) {
  if (server && server->running()) {
    EXPECT_EQ(server->terminate(), 0) << server->stderr_text();
  }
  server.reset();
}

// A few SMTP lines over a plain socket, to see what the mail sink itself offers and refuses.
class SmtpLines {
 public:
  explicit SmtpLines(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval timeout{30, 0};  // bounds a hang only
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~SmtpLines() { ::close(fd_); }
  SmtpLines(const SmtpLines&) = delete;
  SmtpLines& operator=(const SmtpLines&) = delete;

  bool connected() const { return connected_; }

  // One whole reply: its lines up to the one whose code is followed by a space.
  std::string reply() {
    std::string text;
    for (;;) {
      const auto end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        text += line + "\n";
        if (line.size() < 4 || line[3] == ' ') return text;
        continue;
      }
      char chunk[4096];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return text;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  std::string command(const std::string& line) {
    const std::string bytes = line + "\r\n";
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) return {};
    return reply();
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

class SetupPeersMail : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = std::make_unique<TempDir>();
    const fs::path& root = folder->path();
    authority = make_test_authority(root);
    fs::create_directory(root / "strict-mail");
    fs::create_directory(root / "plain-mail");
    const std::string sink = (support_folder() / "mail_sink.py").string();
    // Each port is taken before the next is chosen, so the two cannot be the same.
    strict_port = free_port();
    strict_sink = PeerProcess::start(
        {"/usr/bin/python3", sink, "--port", std::to_string(strict_port), "--dir", (root / "strict-mail").string(),
         "--starttls", authority.server_certificate.string(), authority.server_key.string(), "--login", kMailUser,
         kMailPassword},
        root / "strict-sink.log");
    plain_port = free_port();
    plain_sink = PeerProcess::start(
        {"/usr/bin/python3", sink, "--port", std::to_string(plain_port), "--dir", (root / "plain-mail").string()},
        root / "plain-sink.log");
    Server::Options trusting_options;
    trusting_options.extra_env = {{"BRISEL_TLS_CA_FILE", authority.ca_certificate.string()}};
    trusting = Server::start(trusting_options);
    distrusting = Server::start();
  }

  static void TearDownTestSuite() {
    stop(trusting);
    stop(distrusting);
    strict_sink.reset();
    plain_sink.reset();
    folder.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(strict_sink && plain_sink) << "a mail sink did not start (is python3-aiosmtpd installed?)";
    ASSERT_TRUE(trusting && distrusting) << "brisel-server did not start";
  }

  static inline std::unique_ptr<TempDir> folder;
  static inline TestAuthority authority;
  static inline unsigned short strict_port = 0;
  static inline unsigned short plain_port = 0;
  static inline std::unique_ptr<PeerProcess> strict_sink;
  static inline std::unique_ptr<PeerProcess> plain_sink;
  static inline std::unique_ptr<Server> trusting;
  static inline std::unique_ptr<Server> distrusting;
};

// The peer itself first: a sink that let a login or a message through before STARTTLS would make
// the service's STARTTLS cases below prove nothing.
TEST_F(SetupPeersMail, StrictSinkOffersStartTlsAndRefusesLoginAndMailBeforeIt) {
  SmtpLines smtp(strict_port);
  ASSERT_TRUE(smtp.connected());
  EXPECT_TRUE(contains(smtp.reply(), "220")) << "no greeting";
  const std::string features = smtp.command("EHLO peers.test");
  EXPECT_TRUE(contains(features, "250-STARTTLS") || contains(features, "250 STARTTLS")) << features;
  EXPECT_FALSE(contains(features, "AUTH")) << "a login is offered over the plain connection:\n" << features;
  // "\0mailer\0smtp-Pa55word-for-peers" in base64: the right login, still refused in the clear.
  EXPECT_TRUE(contains(smtp.command("AUTH PLAIN AG1haWxlcgBzbXRwLVBhNTV3b3JkLWZvci1wZWVycw=="), "530"));
  EXPECT_TRUE(contains(smtp.command("MAIL FROM:<brisel@example.com>"), "530"));
  EXPECT_TRUE(contains(smtp.command("STARTTLS"), "220"));
}

TEST_F(SetupPeersMail, TestSmtpThroughRealServers) {
  const unsigned short closed_port = free_port();
  struct Case {
    const char* name;
    Server* server;
    unsigned short port;
    bool tls;
    std::string password;
    bool ok;
    std::vector<std::string> said;  // pieces of `message` or `error`
  };
  const std::vector<Case> cases = {
      {"STARTTLS and the right login", trusting.get(), strict_port, true, kMailPassword, true, {"admin@example.com"}},
      {"wrong password", trusting.get(), strict_port, true, "not-the-Pa55word", false, {"535"}},
      {"no STARTTLS asked of a server that requires it", trusting.get(), strict_port, false, kMailPassword, false,
       {"530", "STARTTLS"}},
      {"STARTTLS asked of a server without it", trusting.get(), plain_port, true, kMailPassword, false, {"STARTTLS"}},
      {"certificate from an authority the service does not trust", distrusting.get(), strict_port, true, kMailPassword,
       false, {"certificate"}},
      {"nothing listening", trusting.get(), closed_port, false, kMailPassword, false, {"connect"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const nlohmann::json test = {{"host", "127.0.0.1"}, {"port", c.port},           {"user", kMailUser},
                                 {"password", c.password}, {"sender", "brisel@example.com"}, {"tls", c.tls},
                                 {"send_to", "admin@example.com"}};
    HttpResponse r = c.server->post_json("/api/setup/test-smtp", test);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto body = r.json();
    EXPECT_EQ(body.value("ok", !c.ok), c.ok) << r.body;
    const std::string said = body.value(c.ok ? "message" : "error", "");
    for (const auto& piece : c.said) EXPECT_TRUE(contains(said, piece)) << "no \"" << piece << "\" in: " << said;
    EXPECT_FALSE(contains(r.body, c.password)) << r.body;
  }

  // Only the first case delivered, and the message is the one the service composed for send_to.
  const auto delivered = files_under(folder->path() / "strict-mail");
  EXPECT_TRUE(files_under(folder->path() / "plain-mail").empty());
  ASSERT_EQ(delivered.size(), 1u);
  const std::string message = read_file(delivered.front());
  for (const char* piece : {"X-Envelope-To: admin@example.com\r\n", "To: admin@example.com\r\n",
                            "From: brisel@example.com\r\n", "Subject: Brisel test message\r\n"})
    EXPECT_TRUE(contains(message, piece)) << "no \"" << piece << "\" in:\n" << message;
}

class SetupPeersBucket : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path s3 = support_folder() / "s3";
    if (!fs::exists(s3 / "node_modules" / "s3rver")) {
      ADD_FAILURE() << "the S3 test server's packages are missing: run npm ci in " << s3
                    << " (scripts/install-deps.sh --test does)";
      return;
    }
    folder = std::make_unique<TempDir>();
    store = folder->path() / "objects";
    fs::create_directory(store);
    port = free_port();
    bucket_server = PeerProcess::start({"node", (s3 / "server.js").string(), "--port", std::to_string(port), "--dir",
                                        store.string(), "--key", kKeyId, kSecret, "--region", kRegion, "--bucket",
                                        kBucket},
                                       folder->path() / "s3.log");
    server = Server::start();
  }

  static void TearDownTestSuite() {
    stop(server);
    bucket_server.reset();
    folder.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(bucket_server) << "the S3 test server did not start";
    ASSERT_TRUE(server) << "brisel-server did not start";
  }

  static inline std::unique_ptr<TempDir> folder;
  static inline fs::path store;
  static inline unsigned short port = 0;
  static inline std::unique_ptr<PeerProcess> bucket_server;
  static inline std::unique_ptr<Server> server;
};

// The endpoint is plain http, as s3rver serves it: what is under test here is the signing, which
// is the same over https, and the certificate checks are the mail cases' business.
TEST_F(SetupPeersBucket, TestBucketThroughAServerThatChecksSignatures) {
  struct Case {
    const char* name;
    std::string bucket;
    std::string region;
    std::string key_id;
    std::string secret;
    std::string path;
    bool ok;
    std::string said;  // a piece of `message` or `error`
  };
  const std::vector<Case> cases = {
      {"right keys", kBucket, kRegion, kKeyId, kSecret, "brisel", true, kBucket},
      // Spaces and accents are percent-encoded in the signed path exactly as sent.
      {"a prefix that needs encoding", kBucket, kRegion, kKeyId, kSecret, "sauvegardes/équipe 1+2", true, kBucket},
      {"wrong secret", kBucket, kRegion, kKeyId, "not/the+Secret-Key", "brisel", false, "SignatureDoesNotMatch"},
      {"unknown key id", kBucket, kRegion, "AKIDUNKNOWN", kSecret, "brisel", false, "InvalidAccessKeyId"},
      {"another region", kBucket, "us-west-2", kKeyId, kSecret, "brisel", false, "AuthorizationHeaderMalformed"},
      {"unknown bucket", "no-such-bucket", kRegion, kKeyId, kSecret, "brisel", false, "NoSuchBucket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const nlohmann::json test = {{"bucket", c.bucket},         {"endpoint", "http://127.0.0.1:" + std::to_string(port)},
                                 {"region", c.region},         {"access_key_id", c.key_id},
                                 {"secret_access_key", c.secret}, {"path", c.path}};
    HttpResponse r = server->post_json("/api/setup/test-bucket", test);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto body = r.json();
    EXPECT_EQ(body.value("ok", !c.ok), c.ok) << r.body;
    EXPECT_TRUE(contains(body.value(c.ok ? "message" : "error", ""), c.said)) << r.body;
    EXPECT_FALSE(contains(r.body, c.secret)) << r.body;
  }
  // Every probe object written was removed again.
  for (const auto& file : files_under(store)) EXPECT_FALSE(contains(file.string(), kProbeMark)) << file;
}

}  // namespace
}  // namespace itest
