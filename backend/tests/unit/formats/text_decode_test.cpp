/*
 * Checks that decode_text recognises a file's encoding and turns it into UTF-8, and that
 * encode_text with the reported name restores the original bytes. Refusals are tested on both
 * sides: binary or malformed input when decoding, and unrepresentable text or an unknown encoding
 * when encoding.
 */
#include "formats/text_decode.hpp"

#include <string>

#include <gtest/gtest.h>

namespace brisel::formats {
namespace {

using namespace std::string_literals;

TEST(DecodeText, EachEncodingDecodesAndEncodesBack) {
  struct Case {
    std::string bytes;
    const char* utf8;
    const char* encoding;
  };
  // The s suffix keeps embedded NUL bytes, which would otherwise end the string. The byte order
  // mark is absent from utf8 but returns on encoding, because the encoding name records it.
  // Without a mark, bytes that are not valid UTF-8 are read as windows-1252.
  const Case cases[] = {
      {"Hélène 😀\r\n", "Hélène 😀\r\n", "UTF-8"},
      {"\xEF\xBB\xBFHélène", "Hélène", "UTF-8 BOM"},
      {"\xFF\xFE" "H\0\xE9\0=\xD8\0\xDE"s, "Hé😀", "UTF-16LE"},
      {"\xFE\xFF" "\0H\0\xE9\xD8=\xDE\0"s, "Hé😀", "UTF-16BE"},
      {"H\xE9l\xE8ne \x80 \x9C\x92", "Hélène € œ’", "windows-1252"},
      {"", "", "UTF-8"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_text(c.bytes);
    ASSERT_TRUE(decoded.ok()) << c.encoding << ": " << decoded.error();
    EXPECT_EQ(decoded->utf8, c.utf8);
    EXPECT_EQ(decoded->encoding, c.encoding);
    auto encoded = encode_text(decoded->utf8, decoded->encoding);
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    EXPECT_EQ(*encoded, c.bytes) << c.encoding;
  }
}

TEST(DecodeText, RefusesBinaryAndBrokenText) {
  struct Case {
    std::string bytes;
    const char* message;
  };
  // Literals are split after the mark because a hex escape would swallow a following "a" as
  // another digit.
  const Case cases[] = {
      {"PK\x03\x04\0\0binary"s, "The file is not text"},
      {"abc\0"s, "The file is not text"},
      {"\xEF\xBB\xBF" "a\0b"s, "The file is not text"},
      {"\xFF\xFE" "a\0\0\0"s, "The file is not text"},
      {"\xFF\xFE" "abc", "The file is not valid UTF-16LE text"},            // odd length
      {"\xFF\xFE" "\x3D\xD8" "a\0"s, "The file is not valid UTF-16LE text"}, // lone high surrogate
      {"\xFE\xFF" "\xDE\0"s, "The file is not valid UTF-16BE text"},         // lone low surrogate
      {"\xEF\xBB\xBF" "caf\xE9", "The file is not valid UTF-8 text"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_text(c.bytes);
    ASSERT_FALSE(decoded.ok()) << c.message;
    EXPECT_EQ(decoded.error(), c.message);
  }
}

TEST(EncodeText, RefusesWhatTheTargetCannotHold) {
  EXPECT_FALSE(encode_text("😀", "windows-1252").ok());
  EXPECT_FALSE(encode_text("caf\xE9", "UTF-8").ok());
  EXPECT_FALSE(encode_text("x", "latin-9").ok());
  // Even empty text gets its byte order mark.
  EXPECT_EQ(encode_text("", "UTF-16LE").value(), "\xFF\xFE");
}

}  // namespace
}  // namespace brisel::formats
