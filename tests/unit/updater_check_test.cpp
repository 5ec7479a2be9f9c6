/*
 * Runs update checks against a local test server with canned answers and compares the offer, the
 * error text and the requests that arrived. A check goes through the endpoints in order: each URL
 * template is filled in, the manifest is fetched, its entry for this platform is looked up and its
 * version is compared with the current one. The outcome is an error, an empty result for no
 * update, or an offer. Templates, version encoding and settings are also tested directly, without
 * the server.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/updater/endpoints.hpp"
#include "shell/updater/platform.hpp"
#include "shell/updater/updater.hpp"
#include "updater_support.hpp"

namespace brisel::updater {
namespace {

using nlohmann::json;
using testing::CannedResponse;
using testing::TestServer;

// The more specific of the two platform keys that a check looks up; the other is the same text
// without the -app ending.
const std::string kAppKey = fmt::format("{}-{}-app", kTarget, kArch);

// %7B%7B and %7D%7D are the percent-encoded forms of the double braces, so a template that has
// already been URL-encoded must be filled in as well. The plus in the version becomes %2B in the
// path and in the query alike.
TEST(ManifestUrl, FillsBothSpellingsOfEveryPlaceholder) {
  auto url = manifest_url(
      "https://updates.example.com/%7B%7Btarget%7D%7D/{{arch}}/%7B%7Bbundle_type%7D%7D/"
      "%7B%7Bcurrent_version%7D%7D?target={{target}}&arch=%7B%7Barch%7D%7D&type={{bundle_type}}&v={{current_version}}",
      "1.2.4+7");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, fmt::format("https://updates.example.com/{0}/{1}/app/1.2.4%2B7?target={0}&arch={1}&type=app&v=1.2.4%2B7",
                              kTarget, kArch));
}

TEST(ManifestUrl, EncodesOnlyWhatAUrlCannotCarry) {
  EXPECT_EQ(encode_version("1.2.4-rc.1+build.5"), "1.2.4-rc.1%2Bbuild.5");
  EXPECT_EQ(encode_version("1.2.4~x/y?"), "1.2.4~x/y?");
  // The length is 7 bytes: a, two control bytes, the two bytes of é, a space and b. Control and
  // non-ASCII bytes are encoded one by one in upper-case hex, while the space passes through
  // unchanged.
  EXPECT_EQ(encode_version(std::string("a\x01\x7f\xc3\xa9 b", 7)), "a%01%7F%C3%A9 b");
  // The space in the host survives the filling, so the finished URL must be refused instead of
  // being requested.
  auto invalid = manifest_url("https://exa mple.com/{{target}}", "1.0.0");
  ASSERT_FALSE(invalid);
  EXPECT_NE(invalid.error().find("invalid URL"), std::string::npos) << invalid.error();
}

// A single endpoint without https is enough to refuse the whole list, even when a good one comes
// before it.
TEST(UpdaterSettingsCheck, HttpsUnlessAllowedAndAtLeastOneEndpoint) {
  const std::string insecure = "The configured updater endpoint must use a secure protocol like `https`.";
  struct Case {
    std::vector<std::string> endpoints;
    bool allow_insecure;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"https://example.com/latest.json"}, false, ""},
      {{"https://example.com/a.json", "http://example.com/b.json"}, false, insecure},
      {{"ftp://example.com/a.json"}, false, insecure},
      {{"http://example.com/a.json"}, true, ""},
      {{}, false, "Updater does not have any endpoints set."},
  };
  for (const auto& c : cases) {
    UpdaterSettings settings;
    settings.endpoints = c.endpoints;
    settings.dangerous_insecure_transport_protocol = c.allow_insecure;
    Status checked = check_settings(settings);
    EXPECT_EQ(checked.ok() ? std::string() : checked.error(), c.error) << ::testing::PrintToString(c.endpoints);
  }
}

// Updaters aimed at the loopback server.
class Check : public ::testing::Test {
 protected:
  Result<Updater> updater(std::vector<std::string> endpoints, std::string current = "1.2.4",
                          Headers headers = {}) {
    UpdaterConfig config;
    config.settings.endpoints = std::move(endpoints);
    config.settings.dangerous_insecure_transport_protocol = true;
    config.settings.pubkey = "unused";
    config.current_version = std::move(current);
    config.headers = std::move(headers);
    return Updater::build(std::move(config));
  }

  static CannedResponse manifest(const json& body, int status = 200) {
    return CannedResponse{status, status == 200 ? "OK" : "Whatever", {{"Content-Type", "application/json"}}, {body.dump()}};
  }
  // The smallest manifest that yields an offer: a version, and a URL with a signature under this
  // platform's key.
  static json offering(const std::string& version) {
    return {{"version", version},
            {"platforms", {{kAppKey, {{"url", "https://example.com/new.tar.gz"}, {"signature", "c2ln"}}}}}};
  }

  TestServer server;
};

TEST_F(Check, OffersANewerVersionFromTheManifest) {
  server.answer("/latest.json", manifest(offering("v2.0.0")));
  // The new variable hides the fixture method of the same name even inside its own initializer,
  // hence this->.
  auto updater = this->updater({server.url("/latest.json")});
  ASSERT_TRUE(updater) << updater.error();
  auto offer = updater->check();
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(offer->has_value());
  const Update& update = **offer;
  EXPECT_EQ(update.current_version, "1.2.4");
  EXPECT_EQ(update.version, "2.0.0");
  EXPECT_EQ(update.download_url, "https://example.com/new.tar.gz");
  EXPECT_EQ(update.signature, "c2ln");
  // The version in the offer loses its leading v, while the manifest is kept as it was received.
  EXPECT_EQ(update.manifest, offering("v2.0.0"));
}

TEST_F(Check, SendsTheFilledUrlAndItsHeaders) {
  // Answers are registered by path alone; the query string still shows up in the recorded target
  // below. A 204 makes the check succeed without an offer, which is all that is needed to look at
  // the request.
  server.answer(fmt::format("/m/{}/{}", kTarget, kArch), CannedResponse{204, "No Content", {}, {}});
  server.answer("/m", CannedResponse{204, "No Content", {}, {}});
  auto plain = updater({server.url("/m/{{target}}/%7B%7Barch%7D%7D?v={{current_version}}")}, "1.2.4+7");
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(plain->check());
  auto own_accept = updater({server.url("/m")}, "1.2.4", {{"accept", "text/plain"}, {"X-Channel", "beta"}});
  ASSERT_TRUE(own_accept->check());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, fmt::format("/m/{}/{}?v=1.2.4%2B7", kTarget, kArch));
  // The default accept header is sent only if the caller gave none: the lower-case accept in the
  // second updater replaces it instead of adding a second value.
  EXPECT_EQ(requests[0].headers["accept"], "application/json");
  EXPECT_EQ(requests[0].headers["user-agent"], "brisel-updater/2.10.1");
  EXPECT_EQ(requests[1].headers["accept"], "text/plain");
  EXPECT_EQ(requests[1].headers["x-channel"], "beta");
}

TEST_F(Check, NoContentFromTheFirstEndpointMeansNoUpdate) {
  server.answer("/first", CannedResponse{204, "No Content", {}, {}});
  server.answer("/second", manifest(offering("9.0.0")));
  auto offer = updater({server.url("/first"), server.url("/second")})->check();
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_FALSE(offer->has_value());
  ASSERT_EQ(server.requests().size(), 1u);
}

TEST_F(Check, SameOrOlderVersionIsNoUpdate) {
  // A pre-release sorts before its release, so 1.2.4-rc.1 is older than the current 1.2.4.
  for (const char* version : {"1.2.4", "v1.2.3", "1.2.4-rc.1"}) {
    server.answer("/latest.json", manifest(offering(version)));
    auto offer = updater({server.url("/latest.json")})->check();
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_FALSE(offer->has_value()) << version;
  }
}

// The manifest offers the version already installed, which alone would mean no update. The error
// shows that the platform is looked up before the versions are compared. Its text lists the keys
// in the order they are tried.
TEST_F(Check, MissingPlatformFailsEvenWithoutANewerVersion) {
  server.answer("/latest.json", manifest({{"version", "1.2.4"},
                                          {"platforms", {{"windows-x86_64", {{"url", "https://x.org/w"}, {"signature", "s"}}}}}}));
  auto offer = updater({server.url("/latest.json")})->check();
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error(), fmt::format("None of the fallback platforms `[\"{}\", \"{}-{}\"]` were found in the "
                                       "response `platforms` object",
                                       kAppKey, kTarget, kArch));
}

TEST_F(Check, WhichErrorWins) {
  const std::string unreachable = fmt::format("http://127.0.0.1:{}/latest.json", testing::closed_port());
  const std::string no_manifest = "Could not fetch a valid release JSON from the remote";
  server.answer("/500", manifest({{"error", "boom"}}, 500));
  server.answer("/404", manifest({{"error", "gone"}}, 404));
  // The platforms object is empty too, yet the date is what gets reported: the manifest's fields
  // are read before a platform is looked up.
  server.answer("/bad-date", manifest({{"version", "3.0.0"}, {"pub_date", "yesterday"}, {"platforms", json::object()}}));
  server.answer("/good", manifest(offering("3.0.0")));

  // Statuses outside 2xx leave no error of their own, so the general message appears only when
  // nothing else was remembered. In the last case the connection error and then the bad date are
  // remembered, and the good manifest clears them and gives the offer.
  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    std::string error_part;  // empty: an offer of 3.0.0
  } cases[] = {
      // The connection error is remembered; a later status outside 2xx leaves it as it is.
      {"unreachable then 500", {unreachable, server.url("/500")}, "request to " + unreachable + " failed"},
      {"only statuses outside 2xx", {server.url("/500"), server.url("/404")}, no_manifest},
      // A manifest that cannot be read is remembered, and forgotten when a later one is read.
      {"unreadable manifest last", {server.url("/500"), server.url("/bad-date")}, "invalid `pub_date` `yesterday`"},
      {"unreadable manifest then good", {unreachable, server.url("/bad-date"), server.url("/good")}, ""},
  };
  for (const auto& c : cases) {
    auto offer = updater(c.endpoints)->check();
    if (c.error_part.empty()) {
      ASSERT_TRUE(offer) << c.name << ": " << offer.error();
      ASSERT_TRUE(offer->has_value()) << c.name;
      EXPECT_EQ((*offer)->version, "3.0.0");
    } else {
      ASSERT_FALSE(offer) << c.name;
      EXPECT_NE(offer.error().find(c.error_part), std::string::npos) << c.name << ": " << offer.error();
      // A specific error must stand alone, without the general message mixed into it.
      if (c.error_part != no_manifest) {
        EXPECT_EQ(offer.error().find("release JSON"), std::string::npos);
      }
    }
  }
}

// Unlike a manifest with an unreadable field, which lets the next endpoint be tried, a body that
// does not parse as JSON stops the check: the good endpoint is never requested.
TEST_F(Check, ABodyThatIsNotJsonEndsTheCheckAtOnce) {
  server.answer("/broken", CannedResponse{200, "OK", {}, {"{\"version\": "}});
  server.answer("/good", manifest(offering("3.0.0")));
  auto offer = updater({server.url("/broken"), server.url("/good")})->check();
  ASSERT_FALSE(offer);
  EXPECT_NE(offer.error().find("parse error"), std::string::npos) << offer.error();
  EXPECT_EQ(server.requests().size(), 1u);
}

// A version needs three numbers, so 1.2 is refused when the updater is built, before there is
// anything to check with.
TEST_F(Check, BuildRefusesAnUnreadableCurrentVersion) {
  auto built = updater({server.url("/x")}, "1.2");
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().find("invalid version `1.2`"), std::string::npos) << built.error();
}

}  // namespace
}  // namespace brisel::updater
