// The identifiers' check rules on their own: valid numbers pass, one wrong digit fails.
#include <gtest/gtest.h>

#include <string>

#include "detect/check_rules.hpp"

namespace brisel::detect {
namespace {

struct Case {
  std::string value;
  bool valid;
};

// A number must match as a whole: DE89370400440532013000 passes, but the same number with two more
// letters after it fails.
TEST(CheckRules, Iban) {
  const Case cases[] = {
      {"FR7630006000011234567890189", true},  {"DE89370400440532013000", true},
      {"GB82WEST12345698765432", true},       {"BE68539007547034", true},
      {"CH9300762011623852957", true},        {"NL91ABNA0417164300", true},
      {"IT60X0542811101000000123456", true},  {"FR7630006000011234567890188", false},  // key
      {"FR763000600001123456789018", false},  // one character short for France
      {"XX7630006000011234567890189", false},  // no such country
      {"DE89370400440532013000FR", false},
  };
  for (const auto& c : cases) EXPECT_EQ(iban_valid(c.value), c.valid) << c.value;
}

TEST(CheckRules, SirenSiretAndLaPoste) {
  EXPECT_TRUE(siren_valid("732829320"));
  EXPECT_TRUE(siren_valid("552100554"));
  // The Luhn sum here is 9+7+7+3+5+8+3+4+1 = 47, not a multiple of 10, while 732829320 gives 40
  // and passes.
  EXPECT_FALSE(siren_valid("123456789"));
  EXPECT_FALSE(siren_valid("73282932"));
  EXPECT_TRUE(siret_valid("73282932000009"));
  EXPECT_FALSE(siret_valid("73282932000008"));
  // La Poste: Luhn fails, the digit sum (15) is a multiple of 5.
  EXPECT_TRUE(siret_valid("35600000000001"));
  // The digits add up to 16, so neither Luhn nor the multiple-of-5 rule lets this one through.
  EXPECT_FALSE(siret_valid("35600000000002"));
  EXPECT_FALSE(siret_valid("7328293200000"));
}

TEST(CheckRules, NirWithCorsicanDepartments) {
  // The key is 97 minus the first 13 digits modulo 97, with 2A counted as 19 and 2B as 18. So
  // 290052A004012 leaves 31 and its key is 66, while the same digits with 2B leave 4 and need 93.
  const Case cases[] = {
      {"184127511542322", true}, {"184127511542323", false},  {"290052A00401266", true},
      {"290052B00401266", false}, {"175112B12345664", true},  {"584127511542322", false},  // no such sex digit
      {"18412751154232", false},
  };
  for (const auto& c : cases) EXPECT_EQ(nir_valid(c.value), c.valid) << c.value;
}

TEST(CheckRules, FrenchVatKey) {
  // The key is (12 + 3 × (SIREN mod 97)) mod 97: 732829320 leaves 43, and 12 + 129 = 141 gives 44.
  EXPECT_TRUE(tva_valid("FR44732829320"));
  EXPECT_TRUE(tva_valid("FR96552100554"));
  EXPECT_FALSE(tva_valid("FR45732829320"));
  EXPECT_FALSE(tva_valid("DE44732829320"));
  EXPECT_FALSE(tva_valid("FR4473282932"));
}

TEST(CheckRules, IpAddresses) {
  EXPECT_TRUE(ipv4_valid("192.168.1.10"));
  EXPECT_TRUE(ipv4_valid("255.255.255.255"));
  EXPECT_FALSE(ipv4_valid("256.1.1.1"));
  EXPECT_FALSE(ipv4_valid("1.2.3"));
  EXPECT_FALSE(ipv4_valid("01.2.3.4"));
  EXPECT_TRUE(ipv6_valid("2001:db8::8a2e:370:7334"));
  EXPECT_TRUE(ipv6_valid("::ffff:192.0.2.1"));
  // A time of day looks like hexadecimal groups, but it has three of the eight and no "::" to
  // stand for the others.
  EXPECT_FALSE(ipv6_valid("14:30:00"));
  EXPECT_FALSE(ipv6_valid("2001:db8:::1"));
}

}  // namespace
}  // namespace brisel::detect
