/*
 * Checks how version texts are parsed, ordered and written back. A parameterised test takes pairs
 * in ascending order, parses both sides and compares them in both directions. The plain tests
 * cover the parsed parts, the lenient form that drops leading v's, and the texts that must be
 * refused. They share no state, so each can run alone.
 */
#include <gtest/gtest.h>

#include "shell/updater/version.hpp"

namespace brisel::updater {
namespace {

struct Ordered {
  const char* lower;
  const char* higher;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Ordered;
// without it a failing pair would be shown as raw bytes.
void PrintTo(const Ordered& pair, std::ostream* out) { *out << pair.lower << " < " << pair.higher; }

// Each pair in ascending order; the chain follows the example list of semver.org, then build metadata.
class VersionOrder : public ::testing::TestWithParam<Ordered> {};

TEST_P(VersionOrder, LowerSortsBeforeHigher) {
  auto lower = Version::parse(GetParam().lower);
  auto higher = Version::parse(GetParam().higher);
  // Both parses must hold before the results are dereferenced below.
  ASSERT_TRUE(lower) << lower.error();
  ASSERT_TRUE(higher) << higher.error();
  EXPECT_LT(*lower, *higher);
  EXPECT_GT(*higher, *lower);
  EXPECT_NE(*lower, *higher);
}

// Numeric identifiers sort by value and below text, hence +2, +10, +build. The last pair holds the
// two largest 64-bit values, which a signed or floating-point comparison would get wrong.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionOrder,
    ::testing::Values(Ordered{"1.2.4", "1.2.5"}, Ordered{"1.2.4", "1.3.0"}, Ordered{"1.9.9", "2.0.0"},
                      Ordered{"1.2.9", "1.2.10"},  // numbers, not text
                      Ordered{"1.0.0-alpha", "1.0.0-alpha.1"}, Ordered{"1.0.0-alpha.1", "1.0.0-alpha.beta"},
                      Ordered{"1.0.0-alpha.beta", "1.0.0-beta"}, Ordered{"1.0.0-beta", "1.0.0-beta.2"},
                      Ordered{"1.0.0-beta.2", "1.0.0-beta.11"}, Ordered{"1.0.0-beta.11", "1.0.0-rc.1"},
                      Ordered{"1.0.0-rc.1", "1.0.0"},  // a release is above its pre-releases
                      Ordered{"1.2.4", "1.2.4+1"},     // build metadata breaks the tie
                      Ordered{"1.2.4+2", "1.2.4+10"}, Ordered{"1.2.4+10", "1.2.4+build"},
                      Ordered{"1.2.4-rc.1+99", "1.2.4"}, Ordered{"18446744073709551614.0.0", "18446744073709551615.0.0"}));

TEST(Version, ReadsItsPartsAndWritesThemBack) {
  auto version = Version::parse("1.20.3-rc.1.x-y+build.007");
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(version->major, 1u);
  EXPECT_EQ(version->minor, 20u);
  EXPECT_EQ(version->patch, 3u);
  // Only the first hyphen starts the pre-release; the one in "x-y" belongs to the identifier.
  // Parts stay text, so "007" keeps its zeros when written back.
  EXPECT_EQ(version->pre, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(version->build, (std::vector<std::string>{"build", "007"}));
  EXPECT_EQ(version->to_string(), "1.20.3-rc.1.x-y+build.007");
}

TEST(Version, LeadingVsAreDroppedOnlyWhenLenient) {
  for (const char* text : {"v2.0.0", "vvv2.0.0", "2.0.0"}) {
    auto version = Version::parse_lenient(text);
    ASSERT_TRUE(version) << text << ": " << version.error();
    EXPECT_EQ(version->to_string(), "2.0.0");
  }
  EXPECT_FALSE(Version::parse("v2.0.0"));
  // Only a lower-case v is dropped, and "vvv" leaves nothing to parse.
  EXPECT_FALSE(Version::parse_lenient("V2.0.0"));
  EXPECT_FALSE(Version::parse_lenient("vvv"));
}

// The last text is 2^64, one more than an unsigned 64-bit number holds, so it must be refused
// rather than wrap to 0.
TEST(Version, RefusesWhatIsNotASemanticVersion) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
        "1.2.3+a..b", "1.2.3-a_b", "1.2.3+é", " 1.2.3", "1.2.3 ", "1.-2.3", "1.2.x", "18446744073709551616.0.0"}) {
    auto version = Version::parse(text);
    EXPECT_FALSE(version) << '"' << text << "\" was read as " << version->to_string();
    if (!version) {
      EXPECT_NE(version.error().find("invalid version"), std::string::npos) << version.error();
    }
  }
  // Leading zeros are allowed in build metadata, and compare by value.
  auto build = Version::parse("1.2.3+007");
  ASSERT_TRUE(build);
  EXPECT_LT(*build, Version::parse("1.2.3+8").value());
}

}  // namespace
}  // namespace brisel::updater
