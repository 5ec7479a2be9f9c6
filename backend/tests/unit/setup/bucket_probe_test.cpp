#include "setup/bucket_probe.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "loopback_peer.hpp"
#include "setup/digest.hpp"

namespace brisel::setup {
namespace {

using testing_support::closed_port;
using testing_support::LoopbackPeer;
using testing_support::PeerSocket;

// Given to the probe as its secret and then searched for in the failure text, which must not
// contain it.
constexpr const char* kSecret = "s3cr3t/Key+never-shown";

struct Request {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

// An S3 endpoint keeping objects in memory. It accepts a request only when it is signed the AWS4 way
// for the expected key id and region and carries its payload's SHA-256; `refuse_put` turns writes
// away as a bucket without permission does.
struct FakeS3 {
  bool refuse_put = false;
  std::vector<Request> requests;
  std::map<std::string, std::string> objects;

  // Handles a single request; the peer closes the connection afterwards, which is why the replies
  // carry "Connection: close".
  void serve(PeerSocket& client) {
    auto line = client.read_line();
    if (!line) return;
    Request request;
    auto space = line->find(' ');
    request.method = line->substr(0, space);
    // The path lies between the first and the last space: in "PUT /a/b HTTP/1.1" these are at 3
    // and 8, so 8 - 3 - 1 = 4 characters are taken from position 4.
    request.path = line->substr(space + 1, line->rfind(' ') - space - 1);
    while (auto header = client.read_line()) {
      if (header->empty()) break;
      auto colon = header->find(':');
      std::string name = header->substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      request.headers[name] = header->substr(header->find_first_not_of(' ', colon + 1));
    }
    // The body has no line end to stop at, so its size comes from Content-Length; it has to be
    // read before answer(), which hashes it.
    if (auto length = request.headers.find("content-length"); length != request.headers.end())
      request.body = client.read_bytes(std::stoul(length->second)).value_or("");
    // Recorded before the verdict, so refused requests count too.
    requests.push_back(request);
    client.write(answer(request));
  }

  std::string answer(const Request& request) {
    static const std::regex kAuthorization(
        "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/[0-9]{8}/eu-west-3/s3/aws4_request, "
        "SignedHeaders=[a-z0-9;-]*x-amz-content-sha256[a-z0-9;-]*, Signature=[0-9a-f]{64}");
    auto header = [&](const std::string& name) {
      auto it = request.headers.find(name);
      return it == request.headers.end() ? std::string() : it->second;
    };
    // The Authorization header is matched by shape, without recomputing the signature, while the
    // payload hash is recomputed from the body that arrived. A missing header reads as an empty
    // string and ends in the same 403.
    if (!std::regex_match(header("authorization"), kAuthorization) || header("x-amz-date").empty() ||
        header("x-amz-content-sha256") != sha256_hex(request.body))
      return error(403, "SignatureDoesNotMatch");
    if (request.method == "PUT") {
      if (refuse_put) return error(403, "AccessDenied");
      objects[request.path] = request.body;
      return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    auto object = objects.find(request.path);
    if (object == objects.end()) return error(404, "NoSuchKey");
    if (request.method == "GET")
      return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(object->second.size()) +
             "\r\nConnection: close\r\n\r\n" + object->second;
    // Whatever is neither PUT nor GET removes the object; a 204 has no body, so no length is sent.
    objects.erase(object);
    return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
  }

  static std::string error(int status, const std::string& code) {
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code +
                       "</Code><Message>Refused by the fake</Message></Error>";
    return "HTTP/1.1 " + std::to_string(status) + " Refused\r\nContent-Type: application/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
};

BucketSettings bucket_at(unsigned short port) {
  return BucketSettings{"brisel-backups", "http://127.0.0.1:" + std::to_string(port), "eu-west-3", "AKIDEXAMPLE", kSecret,
                        "office/brisel"};
}

TEST(BucketProbe, WritesReadsAndRemovesOneObjectUnderThePrefix) {
  FakeS3 fake;
  ProbeResult result;
  {
    // Leaving the block destroys the peer and joins its thread, so fake can be read below without
    // a race.
    LoopbackPeer peer([&](PeerSocket& client) { fake.serve(client); });
    result = probe_bucket(bucket_at(peer.port()));
  }
  ASSERT_TRUE(result.ok) << result.text;
  // Fatal on purpose, since the lines below index three requests.
  ASSERT_EQ(fake.requests.size(), 3u);
  const std::vector<std::string> methods = {fake.requests[0].method, fake.requests[1].method, fake.requests[2].method};
  EXPECT_EQ(methods, (std::vector<std::string>{"PUT", "GET", "DELETE"}));
  for (const auto& request : fake.requests) {
    EXPECT_EQ(request.path, fake.requests[0].path);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(request.path.rfind("/brisel-backups/office/brisel/", 0), 0u) << request.path;
  }
  EXPECT_TRUE(fake.objects.empty()) << "the probe object stays behind";
}

TEST(BucketProbe, FailuresNameTheStatusAndTheS3CodeWithoutTheSecret) {
  struct Case {
    const char* label;
    bool refuse_put;
    bool listening;
    std::vector<std::string> expected;  // pieces of the failure text
  };
  const std::vector<Case> cases = {
      {"write refused", true, true, {"Writing a test object", "HTTP 403", "AccessDenied"}},
      {"nobody listening", false, false, {"Writing a test object", "127.0.0.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeS3 fake;
    fake.refuse_put = c.refuse_put;
    ProbeResult result;
    {
      LoopbackPeer peer([&](PeerSocket& client) { fake.serve(client); });
      // With nobody listening the probe is sent to a closed port, and the running peer is left
      // uncontacted.
      result = probe_bucket(bucket_at(c.listening ? peer.port() : closed_port()));
    }
    EXPECT_FALSE(result.ok);
    for (const auto& piece : c.expected) EXPECT_NE(result.text.find(piece), std::string::npos) << result.text;
    EXPECT_EQ(result.text.find(kSecret), std::string::npos) << result.text;
  }
}

}  // namespace
}  // namespace brisel::setup
