/*
 * Runs the updater's download path against a loopback HTTP server, from the manifest check to the
 * bytes on disk. A test first sets what `/archive` answers, then calls `offer`, which publishes a
 * signed manifest, runs an actual `check` and returns the `Update` to download from. What is
 * signed and what is served are set separately, so a test makes them disagree by passing different
 * texts. `Progress` records the callbacks, so tests can assert which chunks arrived and whether
 * the end was reported. The final test needs no server and covers the header and status helpers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/updater/http.hpp"
#include "shell/updater/platform.hpp"
#include "shell/updater/updater.hpp"
#include "updater_support.hpp"

namespace brisel::updater {
namespace {

using nlohmann::json;
using testing::CannedResponse;
using testing::TarEntry;
using testing::TempDir;
using testing::TestServer;

// Built from the same constants as the updater's own keys, so the manifest entry matches on
// whichever platform the tests are built for.
const std::string kAppKey = fmt::format("{}-{}-app", kTarget, kArch);

struct Progress {
  // One pair per callback in call order: the chunk's length and the total passed along with it.
  std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> chunks;
  int finished = 0;
  // Number of chunks seen when the end was reported. If it equals the final `chunks.size()`, no
  // chunk came after the end.
  std::size_t chunks_at_finish = 0;

  ChunkCallback on_chunk() {
    // Captures `this`, so the `Progress` must stay where it is until the download returns.
    return [this](std::size_t length, std::optional<std::uint64_t> total) { chunks.emplace_back(length, total); };
  }
  FinishCallback on_finish() {
    return [this] {
      ++finished;
      chunks_at_finish = chunks.size();
    };
  }
  std::size_t received() const {
    std::size_t sum = 0;
    for (const auto& chunk : chunks) sum += chunk.first;
    return sum;
  }
};

// An offer from the loopback server for `/archive`, signed by `signer`, checked by the test key.
class Download : public ::testing::Test {
 protected:
  // `signed_body` goes into the signature only; the body served is whatever the test gave
  // `/archive`. The default executable lies in no app folder, which is enough for `download` but
  // not for `download_and_install`.
  Update offer(const std::string& signed_body, const testing::MinisignKey& signer = testing::test_key(),
               std::filesystem::path executable = "/nowhere/brisel-desktop",
               std::uint64_t max_download_bytes = UpdaterSettings{}.max_download_bytes) {
    json manifest = {{"version", "2.0.0"},
                     {"platforms", {{kAppKey, {{"url", server.url("/archive")}, {"signature", signer.sign_base64(signed_body)}}}}}};
    server.answer("/latest.json", CannedResponse{200, "OK", {}, {manifest.dump()}});
    UpdaterConfig config;
    config.settings.endpoints = {server.url("/latest.json")};
    config.settings.dangerous_insecure_transport_protocol = true;
    config.settings.pubkey = testing::test_key().public_key_base64();
    config.settings.max_download_bytes = max_download_bytes;
    // Lower than the manifest's 2.0.0, so the check has an update to offer.
    config.current_version = "1.2.4";
    config.executable = std::move(executable);
    auto updater = Updater::build(std::move(config));
    EXPECT_TRUE(updater) << updater.error();
    auto checked = updater->check();
    EXPECT_TRUE(checked && checked->has_value());
    // The first star opens the result, the second the optional inside it. The `Update` is copied
    // out and used after the local `updater` is gone.
    return **checked;
  }

  // GoogleTest builds a new fixture for each test, so answers and recorded requests do not carry
  // over between tests.
  TestServer server;
};

TEST_F(Download, ReportsEveryChunkWithTheAnnouncedTotal) {
  const std::string part(70000, 'a');
  // 70000 + 70000 + 3 = 140003 bytes, which is also the total expected with each chunk when the
  // length is announced.
  const std::string body = part + std::string(70000, 'b') + "end";
  for (bool announced : {true, false}) {
    server.answer("/archive", CannedResponse{200, "OK", {}, {part, std::string(70000, 'b'), "end"}, announced});
    Update update = offer(body);
    Progress progress;
    auto downloaded = update.download(progress.on_chunk(), progress.on_finish());
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(std::string(downloaded->begin(), downloaded->end()), body);
    ASSERT_FALSE(progress.chunks.empty());
    EXPECT_EQ(progress.received(), body.size());
    // The chunks need not match the three parts served. They must be non-empty, add up to the body
    // and carry the same total.
    for (const auto& [length, total] : progress.chunks) {
      EXPECT_GT(length, 0u);
      EXPECT_EQ(total, announced ? std::optional<std::uint64_t>(body.size()) : std::nullopt);
    }
    EXPECT_EQ(progress.finished, 1);
    EXPECT_EQ(progress.chunks_at_finish, progress.chunks.size());
  }
  auto requests = server.requests();
  // Makes sure that the headers checked next belong to the archive request and not to the manifest
  // request before it.
  EXPECT_EQ(requests.back().target, "/archive");
  EXPECT_EQ(requests.back().headers["accept"], "application/octet-stream");
  EXPECT_EQ(requests.back().headers["user-agent"], "brisel-updater/2.10.1");
}

TEST_F(Download, FailsOnAStatusOutside2xx) {
  // The reason phrase "Nope" differs from the standard one on purpose: the error expected below
  // says "Not Found", so its text comes from the code and not from the server.
  server.answer("/archive", CannedResponse{404, "Nope", {}, {"missing"}});
  Progress progress;
  auto downloaded = offer("x").download(progress.on_chunk(), progress.on_finish());
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), "Download request failed with status: 404 Not Found");
  // The body of the error answer, "missing", must not be reported as download progress.
  EXPECT_TRUE(progress.chunks.empty());
  EXPECT_EQ(progress.finished, 0);
}

TEST_F(Download, FailsVerificationAfterTheEnd) {
  server.answer("/archive", CannedResponse{200, "OK", {}, {"tampered body"}});
  struct Case {
    const char* name;
    std::string signed_body;
    const testing::MinisignKey* signer;
    const char* error;
  } cases[] = {
      {"other content", "original body", &testing::test_key(), "The signature verification failed"},
      {"other key", "tampered body", &testing::other_key(),
       "The signature was created with a different key than the one provided"},
  };
  for (const auto& c : cases) {
    Progress progress;
    auto downloaded = offer(c.signed_body, *c.signer).download(progress.on_chunk(), progress.on_finish());
    ASSERT_FALSE(downloaded) << c.name;
    EXPECT_EQ(downloaded.error(), c.error) << c.name;
    // The end is reported although the download fails, so the finish callback means that the
    // transfer is over, not that the archive was accepted.
    EXPECT_EQ(progress.finished, 1) << c.name;
  }
}

TEST_F(Download, InstallsAVerifiedArchiveIntoTheRunningBundleOnly) {
  TempDir dir;
  const auto bundle = dir.path() / "Brisel Server.app";
  std::filesystem::create_directories(bundle / "Contents/MacOS");
  testing::write_file(bundle / "Contents/MacOS/brisel-desktop", "old");
  const auto executable = bundle / "Contents/MacOS/brisel-desktop";

  auto archive = testing::make_archive({{TarEntry::Dir, "Brisel Server.app/", "", 0755},
                                        {TarEntry::File, "Brisel Server.app/Contents/MacOS/brisel-desktop", "new", 0755}});
  const std::string archive_text(archive.begin(), archive.end());
  server.answer("/archive", CannedResponse{200, "OK", {}, {archive_text}});

  // Signed by another key: nothing changes.
  auto before = testing::snapshot(dir.path());
  // Empty callbacks are passed here, so the install must also work when nobody listens for
  // progress.
  Status refused = offer(archive_text, testing::other_key(), executable).download_and_install({}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(testing::snapshot(dir.path()), before);

  Status installed = offer(archive_text, testing::test_key(), executable).download_and_install({}, {});
  ASSERT_TRUE(installed) << installed.error();
  // The snapshot covers the whole temporary folder, so it also shows that no staging folder or old
  // copy is left beside the bundle.
  EXPECT_EQ(testing::snapshot(dir.path()),
            (std::map<std::string, std::string>{{"Brisel Server.app", "dir 755"},
                                                {"Brisel Server.app/Contents", "dir 755"},
                                                {"Brisel Server.app/Contents/MacOS", "dir 755"},
                                                {"Brisel Server.app/Contents/MacOS/brisel-desktop", "file 755 new"}}));
}

TEST_F(Download, NothingIsDownloadedWithoutABundleToReplace) {
  server.answer("/archive", CannedResponse{200, "OK", {}, {"body"}});
  // The signature fits the body, so the executable's path is the one thing that can stop this
  // install.
  Status installed = offer("body", testing::test_key(), "/usr/local/bin/brisel-desktop").download_and_install({}, {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Failed to determine updater package extract path.");
  // The manifest request is in this list too; just the archive must not have been asked for.
  for (const auto& request : server.requests()) EXPECT_NE(request.target, "/archive");
}

// Resident memory of this process, from /proc/self/status.
std::uint64_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  // The value is in kB after some blanks. `stoull` skips the blanks and stops at the unit, so
  // "VmRSS:  2048 kB" gives 2048 * 1024 = 2097152.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  // Without that file or line both readings are 0, and the memory comparison below passes without
  // measuring anything.
  return 0;
}

TEST_F(Download, ABodyAboveTheLimitIsRefusedBeforeMemoryIsSetAside) {
  constexpr std::uint64_t kSmall = 100000;
  const std::uint64_t kDefault = UpdaterSettings{}.max_download_bytes;
  // 1073741824 is 2^30, one GiB. The cases below rely on it, so a changed default stops the test
  // here.
  ASSERT_EQ(kDefault, 1073741824u);
  const std::string small(kSmall, 'x');
  const std::string hundred_gib = "107374182400";
  struct Case {
    const char* name;
    CannedResponse response;
    std::uint64_t limit;
    bool accepted;
  } cases[] = {
      {"100 GiB announced", {200, "OK", {{"Content-Length", hundred_gib}}, {"tiny"}, false}, kDefault, false},
      {"100 GiB announced beside chunked encoding",
       {200, "OK", {{"Transfer-Encoding", "chunked"}, {"Content-Length", hundred_gib}}, {"4\r\ntiny\r\n0\r\n\r\n"}, false},
       kDefault, false},
      {"no length, growing past the limit", {200, "OK", {}, {small, small, small}, false}, kSmall, false},
      {"no length, exactly the limit", {200, "OK", {}, {small}, false}, kSmall, true},
      {"announced, exactly the limit", {200, "OK", {}, {small}, true}, kSmall, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer("/archive", c.response);
    // The signature fits the bytes actually served, so a refusal comes from the size and not from
    // verification.
    Update update = offer(c.accepted ? small : "tiny", testing::test_key(), "/nowhere/brisel-desktop", c.limit);
    Progress progress;
    // Read after `offer`, so memory used by the manifest check is not counted.
    const auto resident_before = resident_bytes();
    auto downloaded = update.download(progress.on_chunk(), progress.on_finish());
    if (c.accepted) {
      ASSERT_TRUE(downloaded) << downloaded.error();
      EXPECT_EQ(downloaded->size(), kSmall);
      continue;
    }
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), fmt::format("update archive larger than {} bytes", c.limit));
    // The growing body has 300000 bytes against a limit of 100000. Chunks up to the limit may be
    // reported, but nothing beyond it.
    EXPECT_LE(progress.received(), c.limit);
    EXPECT_EQ(progress.finished, 0);
    if (c.limit == kDefault) {
      // Refused on the announced length: no chunk was handed on and nothing was set aside for it
      // (a reservation up to the limit would add a whole GiB here).
      EXPECT_TRUE(progress.chunks.empty());
      // 256 << 20 is 256 MiB, which leaves room for ordinary allocations.
      EXPECT_LT(resident_bytes(), resident_before + (256u << 20));
    }
  }
}

TEST(HttpHelpers, ContentLengthAndStatusTexts) {
  EXPECT_EQ(parse_content_length("123"), 123u);
  EXPECT_EQ(parse_content_length("+123"), 123u);
  EXPECT_EQ(parse_content_length("0"), 0u);
  EXPECT_EQ(parse_content_length("18446744073709551615"), UINT64_MAX);
  // One leading plus is allowed, two are not. The last text is 2^64, one above the largest value,
  // and must give nothing instead of wrapping to 0.
  for (const char* bad : {"", "+", "-1", "12a", "1 2", "++1", "18446744073709551616"})
    EXPECT_EQ(parse_content_length(bad), std::nullopt) << bad;

  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace brisel::updater
