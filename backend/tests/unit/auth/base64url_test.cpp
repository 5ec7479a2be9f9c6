#include "auth/base64url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brisel::auth {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64url, RoundTripsTheRfcVectorsAndTheUrlSafeAlphabet) {
  struct Vector {
    std::vector<std::uint8_t> bytes;
    const char* text;
  };
  const Vector vectors[] = {
      {bytes_of(""), ""},           {bytes_of("f"), "Zg"},          {bytes_of("fo"), "Zm8"},
      {bytes_of("foo"), "Zm9v"},    {bytes_of("foob"), "Zm9vYg"},   {bytes_of("fooba"), "Zm9vYmE"},
      {bytes_of("foobar"), "Zm9vYmFy"}, {{0xFB, 0xFF}, "-_8"},      {{0x00, 0x10, 0x83, 0x10, 0x51, 0x87}, "ABCDEFGH"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(base64url_encode(bytes), text);
    auto decoded = base64url_decode(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, bytes) << text;
  }
}

TEST(Base64url, RefusesTextsThatAreNotCanonicalUnpaddedBase64url) {
  const char* refused[] = {
      "Zm9vYg==",  // padding
      "Zg=",       // padding
      "+/8",       // the standard alphabet's 62 and 63
      "Z",         // no byte string has this length
      "Zm9vY",     // nor this one
      "Zh",        // trailing bits that are not zero: a second text for "f"
      "Zm9v Yg",   // a space
      "Zm9vYg\n",  // a line end
      "Zm9v\xC3\xA9",
  };
  for (const char* text : refused) {
    auto decoded = base64url_decode(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error(), "the text is not valid base64url");
  }
}

}  // namespace
}  // namespace brisel::auth
