/*
 * Reads update manifests from JSON and picks the download entry for a platform. `read_manifest`
 * accepts a static form with a `platforms` object and a flat form with one `url` and `signature`
 * at the top. `select_platform` then tries a list of keys in order, while
 * `select_explicit_platform` takes exactly one. Error texts are compared in full, so a change of
 * wording in the updater has to be made here too. The date check used for `pub_date` is tested at
 * the end on its own.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shell/updater/manifest.hpp"
#include "shell/updater/platform.hpp"
#include "shell/updater/rfc3339.hpp"

namespace brisel::updater {
namespace {

using nlohmann::json;

// The key tried first; it is the plain key below with "-app" added.
const std::string kAppKey = fmt::format("{}-{}-app", kTarget, kArch);
const std::string kPlainKey = fmt::format("{}-{}", kTarget, kArch);

// The default signature is no real one. Reading a manifest accepts the text as it is; whether it
// fits is decided after the download.
json entry(const std::string& url, const std::string& signature = "sig") {
  return {{"url", url}, {"signature", signature}};
}

TEST(Manifest, StaticFormKeepsEveryFieldAndIgnoresUnknownOnes) {
  json manifest = {{"version", "v1.5.0"},
                   {"notes", "Fixes"},
                   {"pub_date", "2024-05-01T12:30:00Z"},
                   {"platforms", {{kAppKey, entry("https://example.com/a.tar.gz", "sig-a")}}},
                   {"url", 12},  // the flat fields are not read in the static form
                   {"extra", {1, 2, 3}}};
  auto read = read_manifest(manifest);
  ASSERT_TRUE(read) << read.error();
  // The leading "v" of "v1.5.0" is accepted and dropped.
  EXPECT_EQ(read->version.to_string(), "1.5.0");
  EXPECT_EQ(read->notes, "Fixes");
  EXPECT_EQ(read->pub_date, "2024-05-01T12:30:00Z");
  // The whole manifest is kept as received, including fields that the reader does not use, such as
  // `extra`.
  EXPECT_EQ(read->json, manifest);
  auto chosen = select_platform(*read, fallback_platform_keys());
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->url, "https://example.com/a.tar.gz");
  EXPECT_EQ(chosen->signature, "sig-a");
}

TEST(Manifest, FlatFormServesEveryPlatformKey) {
  for (const char* platforms : {"absent", "null"}) {
    // `name` is accepted in place of `version`. The null `notes` and `pub_date` must read as not
    // set, not as errors.
    json manifest = {{"name", "2.0.0"}, {"url", "https://example.com/b.tar.gz"}, {"signature", "sig-b"},
                     {"notes", nullptr}, {"pub_date", nullptr}};
    // A missing `platforms` and a null one both select the flat form, so the field is added in the
    // second pass only.
    if (std::string(platforms) == "null") manifest["platforms"] = nullptr;
    auto read = read_manifest(manifest);
    ASSERT_TRUE(read) << platforms << ": " << read.error();
    EXPECT_EQ(read->version.to_string(), "2.0.0");
    EXPECT_FALSE(read->notes);
    EXPECT_FALSE(read->pub_date);
    // The flat form has a single download, so even a key that names no platform gets it.
    for (const auto& key : {std::string("anything"), kPlainKey}) {
      auto chosen = select_platform(*read, {key});
      ASSERT_TRUE(chosen) << chosen.error();
      EXPECT_EQ(chosen->url, "https://example.com/b.tar.gz");
      EXPECT_EQ(chosen->signature, "sig-b");
    }
  }
}

struct Refused {
  const char* name;
  json manifest;
  const char* error;  // exact
};

void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.name; }

class ManifestRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(ManifestRefused, WithItsText) {
  auto read = read_manifest(GetParam().manifest);
  ASSERT_FALSE(read);
  // Compared as a whole, unlike the install tests, which look for a part of the message.
  EXPECT_EQ(read.error(), GetParam().error);
}

// An empty `platforms` object selects the static form, so the fault under test is reported and not
// a missing `url`. `VersionAndName` is refused although both values are equal, because the two
// names count as the same field. The entries named `other` belong to no platform asked for, yet
// they are refused: the entries are checked on reading, before one is chosen.
INSTANTIATE_TEST_SUITE_P(
    Table, ManifestRefused,
    ::testing::Values(
        Refused{"FlatWithoutUrl", {{"version", "1.0.0"}, {"signature", "s"}},
                "the `url` field was not set on the updater response"},
        Refused{"FlatWithoutSignature", {{"version", "1.0.0"}, {"url", "https://example.com/x"}},
                "the `signature` field was not set on the updater response"},
        Refused{"FlatWithNullUrl", {{"version", "1.0.0"}, {"url", nullptr}, {"signature", "s"}},
                "the `url` field was not set on the updater response"},
        Refused{"NoVersion", {{"platforms", json::object()}}, "missing field `version`"},
        Refused{"VersionAndName", {{"version", "1.0.0"}, {"name", "1.0.0"}, {"platforms", json::object()}},
                "duplicate field `version`"},
        Refused{"VersionNotText", {{"version", 2}, {"platforms", json::object()}},
                "invalid type for `version`: a number, expected a version string"},
        Refused{"NotSemver", {{"version", "1.0"}, {"platforms", json::object()}},
                "invalid version `1.0`: expected three numbers separated by dots"},
        Refused{"InvalidDate", {{"version", "1.0.0"}, {"pub_date", "2024-02-30T00:00:00Z"}, {"platforms", json::object()}},
                "invalid `pub_date` `2024-02-30T00:00:00Z`: not an RFC 3339 date-time"},
        Refused{"NotesNotText", {{"version", "1.0.0"}, {"notes", 5}, {"platforms", json::object()}},
                "invalid type for `notes`: a number, expected a string or null"},
        Refused{"PlatformsNotObject", {{"version", "1.0.0"}, {"platforms", json::array()}},
                "invalid type for `platforms`: an array, expected an object or null"},
        Refused{"EntryWithoutSignature", {{"version", "1.0.0"}, {"platforms", {{"other", {{"url", "https://x.org/a"}}}}}},
                "platform `other`: missing field `signature`"},
        Refused{"EntryUrlNotAUrl", {{"version", "1.0.0"}, {"platforms", {{"other", entry("not a url")}}}},
                "platform `other`: invalid URL `not a url`: Bad scheme"},
        Refused{"NotAnObject", json::array({1}), "invalid type: an array, expected an update manifest object"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Manifest, PlatformKeysAreTriedInOrder) {
  EXPECT_EQ(fallback_platform_keys(), (std::vector<std::string>{kAppKey, kPlainKey}));

  // The plain key is a prefix of the app key and sorts before it in the JSON object. Getting the
  // app entry therefore shows that the order of the keys tried decides, not the order in the
  // manifest.
  json both = {{"version", "1.0.0"}, {"platforms", {{kPlainKey, entry("https://x.org/plain")}, {kAppKey, entry("https://x.org/app")}}}};
  json plain_only = {{"version", "1.0.0"}, {"platforms", {{kPlainKey, entry("https://x.org/plain")}}}};
  EXPECT_EQ(select_platform(read_manifest(both).value(), fallback_platform_keys())->url, "https://x.org/app");
  // With no entry under the app key, the second key is used.
  EXPECT_EQ(select_platform(read_manifest(plain_only).value(), fallback_platform_keys())->url, "https://x.org/plain");
}

TEST(Manifest, MissingPlatformNamesTheKeysTried) {
  json manifest = {{"version", "1.0.0"}, {"platforms", {{"windows-x86_64", entry("https://x.org/w")}}}};
  auto read = read_manifest(manifest);
  ASSERT_TRUE(read);
  // The keys are written out here, not taken from `fallback_platform_keys`, so the expected
  // message is the same on each platform that runs the test.
  auto chosen = select_platform(*read, {"darwin-aarch64-app", "darwin-aarch64"});
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(),
            "None of the fallback platforms `[\"darwin-aarch64-app\", \"darwin-aarch64\"]` were found in the "
            "response `platforms` object");

  // An explicit target has no second choice, and its message names that one key.
  auto explicit_target = select_explicit_platform(*read, "darwin-universal");
  ASSERT_FALSE(explicit_target);
  EXPECT_EQ(explicit_target.error(), "the platform `darwin-universal` was not found in the response `platforms` object");
  EXPECT_EQ(select_explicit_platform(*read, "windows-x86_64")->url, "https://x.org/w");
}

TEST(Rfc3339, AcceptsFullDateTimesOnly) {
  // Lower-case `t` and `z` are accepted, and so is second 60 at 23:59. The year 2000 is divisible
  // by 400 and has a 29 February; 1900, in the list below, is divisible by 100 but not by 400 and
  // has none.
  for (const char* good : {"2024-05-01T12:30:00Z", "2024-05-01t12:30:00z", "2024-05-01T12:30:00.123456+02:00",
                           "2024-02-29T00:00:00-23:59", "2000-02-29T23:59:60Z", "1999-12-31T23:59:59.5Z"})
    EXPECT_TRUE(is_rfc3339(good)) << good;
  // Second 60 is refused at 12:30. An offset needs its colon and an hour below 24, so `-23:59`
  // passes above while `+0200` and `+24:00` fail. A fraction needs at least one digit after the
  // dot.
  for (const char* bad : {"", "2024-05-01", "2024-05-01 12:30:00Z", "2024-05-01T12:30Z", "2024-05-01T12:30:00",
                          "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
                          "2024-04-31T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z",
                          "2024-05-01T12:30:60Z", "2024-05-01T12:30:00.Z", "2024-05-01T12:30:00+0200",
                          "2024-05-01T12:30:00+24:00", "2024-05-01T12:30:00Zjunk", "24-05-01T12:30:00Z",
                          "2024-5-01T12:30:00Z"})
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace brisel::updater
