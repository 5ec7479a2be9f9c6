/*
 * Tests a backup bucket by sending signed PUT, GET and DELETE requests for one small object and
 * turning the first failure into a sentence for the user. probe_bucket builds the URL once and
 * passes it to exchange for each step; each call uses its own curl handle and returns either a
 * transport failure or a status with a body. The three steps share nothing but the URL and the
 * payload, and their order matters, since the later two need the object the first one wrote.
 */
#include "setup/bucket_probe.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <pugixml.hpp>
#include <sodium.h>

#include "setup/curl_handle.hpp"
#include "setup/digest.hpp"

namespace brisel::setup {

namespace {

constexpr std::string_view kDefaultRegion = "us-east-1";

struct Exchange {
  CURLcode code = CURLE_OK;
  std::string failure;  // curl's words when code is not CURLE_OK
  long status = 0;
  std::string body;
};

// S3 signs the path as sent, each byte outside the unreserved set percent-encoded once.
std::string encoded_key(std::string_view key) {
  std::string out;
  // The unsigned type keeps bytes above 127 positive, so each gives two hex digits: a space
  // becomes %20, and é in UTF-8 becomes %C3%A9. Slashes stay, as they separate the parts of the
  // key.
  for (unsigned char c : key) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    out += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return out;
}

// Trailing slashes are dropped because the caller adds its own before the bucket name; a doubled
// slash would change the path that is signed.
std::string base_url(const BucketSettings& bucket) {
  std::string endpoint = bucket.endpoint;
  if (endpoint.empty())
    endpoint = fmt::format("https://s3.{}.amazonaws.com", bucket.region.empty() ? kDefaultRegion : bucket.region);
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  return endpoint;
}

// Sends one request and waits for its answer. Any method other than PUT or DELETE goes out as
// curl's default, a GET. A refusal by the server is not a failure here: code stays CURLE_OK and
// the caller must look at status.
Exchange exchange(const BucketSettings& bucket, const BucketLimits& limits, const std::string& url,
                  std::string_view method, std::string_view payload) {
  Exchange result;
  CurlHandle curl(limits.connect, limits.total);
  CURL* h = curl.get();
  if (!h) {
    result.code = CURLE_FAILED_INIT;
    result.failure = "the HTTP client could not start";
    return result;
  }
  const std::string region = bucket.region.empty() ? std::string(kDefaultRegion) : bucket.region;
  // Provider, region and service for curl's signer; with no region set this is
  // "aws:amz:us-east-1:s3".
  const std::string sigv4 = "aws:amz:" + region + ":s3";
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_AWS_SIGV4, sigv4.c_str());
  curl_easy_setopt(h, CURLOPT_USERNAME, bucket.access_key_id.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, bucket.secret_access_key.c_str());

  // S3 wants the payload's hash in its own header, and it is part of what is signed.
  curl_slist* headers = curl_slist_append(nullptr, ("x-amz-content-sha256: " + sha256_hex(payload)).c_str());
  if (method == "PUT") {
    headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
    // curl keeps this pointer without copying the bytes, so the payload must outlive the transfer.
    // The option alone would make the request a POST, hence the explicit method above.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  } else if (method == "DELETE") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  BodySink sink;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_to_sink);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  result.code = curl_easy_perform(h);
  // The list can be freed only now, as curl reads it during the transfer.
  curl_slist_free_all(headers);
  if (result.code != CURLE_OK) {
    result.failure = curl.failure(result.code);
    return result;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  result.body = std::move(sink.text);
  return result;
}

// "HTTP 403 (AccessDenied: Access Denied.)" from an S3 error document, or the status alone.
std::string refusal(const Exchange& answer) {
  std::string text = fmt::format("HTTP {}", answer.status);
  pugi::xml_document document;
  if (!document.load_buffer(answer.body.data(), answer.body.size())) return text;
  // With no Error element pugixml gives a null node whose child values are empty strings, so the
  // code is empty and the status alone is returned.
  pugi::xml_node error = document.child("Error");
  std::string code = error.child_value("Code");
  std::string message = error.child_value("Message");
  if (code.empty()) return text;
  return message.empty() ? fmt::format("{} ({})", text, code) : fmt::format("{} ({}: {})", text, code, message);
}

}  // namespace

ProbeResult probe_bucket(const BucketSettings& bucket, BucketLimits limits) {
  // sodium_init gives 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return ProbeResult::failure("The random generator cannot be initialised.");
  const std::string key = (bucket.path.empty() ? "" : bucket.path + "/") + ".brisel-setup-probe-" + random_hex(8);
  const std::string base = base_url(bucket);
  const std::string url = base + "/" + encoded_key(bucket.bucket) + "/" + encoded_key(key);
  const std::string payload = "Brisel checks that backups can be written here; this object is removed at once.\n";

  // Gives nothing on success. Dividing by 100 accepts the whole 2xx range: a 204 after DELETE
  // passes, a 301 or 403 does not.
  auto failed = [&](const Exchange& answer, std::string_view doing) -> std::optional<std::string> {
    if (answer.code != CURLE_OK) return fmt::format("{} at {} failed: {}", doing, base, answer.failure);
    if (answer.status / 100 != 2)
      return fmt::format("{} in bucket {} failed: {}", doing, bucket.bucket, refusal(answer));
    return std::nullopt;
  };
  if (auto failure = failed(exchange(bucket, limits, url, "PUT", payload), "Writing a test object"))
    return ProbeResult::failure(*failure);
  // The object is removed even when reading it back failed.
  Exchange read = exchange(bucket, limits, url, "GET", {});
  Exchange removed = exchange(bucket, limits, url, "DELETE", {});
  // The read is judged before the removal, so when both fail the user sees the read's error.
  if (auto failure = failed(read, "Reading the test object back")) return ProbeResult::failure(*failure);
  if (read.body != payload)
    return ProbeResult::failure(fmt::format("Reading the test object back from bucket {} gave other bytes", bucket.bucket));
  if (auto failure = failed(removed, "Removing the test object")) return ProbeResult::failure(*failure);
  return ProbeResult::success(fmt::format("Bucket {} is reachable and writable.", bucket.bucket));
}

}  // namespace brisel::setup
