/*
 * Checks signature verification against signatures made on the spot by test keys.
 * `verify_signature` takes the data, the whole signature file wrapped in Base64 and the public key
 * text wrapped the same way. The helpers take a good signature file apart by lines, so a test can
 * spoil one part and leave the others valid. The refusals are told apart by message: malformed
 * text, an unsupported algorithm, a different key, or data that does not match.
 */
#include <gtest/gtest.h>

#include "shell/updater/minisign.hpp"
#include "updater_support.hpp"

namespace brisel::updater {
namespace {

using testing::other_key;
using testing::test_key;
using testing::to_base64;

const std::string kData = "the update archive\n";

// Returns a new vector at each call, so a test may change its copy.
std::vector<std::uint8_t> data() { return testing::bytes_of(kData); }

// The signature file with line `index` replaced.
std::string with_line(const std::string& text, size_t index, const std::string& replacement) {
  // Lines count from 0: the untrusted comment, the signature, the trusted comment, the global
  // signature. `at` throws when there is no such line.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  lines.at(index) = replacement;
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::string line_of(const std::string& text, size_t index) {
  std::istringstream in(text);
  std::string line;
  // Reads up to and including the line wanted, so index 1 takes two reads and keeps the second.
  for (size_t i = 0; i <= index; ++i) std::getline(in, line);
  return line;
}

// The Base64 line with its first two bytes (the algorithm) replaced.
std::string with_algorithm(const std::string& line, const char* algorithm) {
  auto raw = decode_base64(line);
  // `algorithm` has two letters, so the length stays the same and the algorithm is the one thing
  // wrong with the line.
  raw->replace(0, 2, algorithm);
  return to_base64(*raw);
}

TEST(Minisign, AcceptsSignaturesOfTheMinisignTool) {
  const std::string key = test_key().public_key_base64();
  EXPECT_TRUE(verify_signature(data(), to_base64(test_key().sign(kData)), key));
  // The legacy form signs the data itself, while the default form signs a hash of it. Both must be
  // accepted.
  EXPECT_TRUE(verify_signature(data(), to_base64(test_key().sign(kData, /*legacy=*/true)), key));
  EXPECT_TRUE(verify_signature(data(), to_base64(test_key().sign(kData, false, "release 1.5.0 ✓")), key));

  auto prehashed = read_signature(test_key().sign(kData, false, "release 1.5.0"));
  ASSERT_TRUE(prehashed) << prehashed.error();
  EXPECT_TRUE(prehashed->prehashed);
  EXPECT_EQ(prehashed->trusted_comment, "release 1.5.0");
  EXPECT_FALSE(read_signature(test_key().sign(kData, true))->prehashed);
  // Windows line ends are read too.
  std::string crlf;
  // Turns each "\n" into "\r\n" and leaves the other characters alone.
  for (char c : test_key().sign(kData)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(verify_signature(data(), to_base64(crlf), key));
}

TEST(Minisign, RefusesWhatDoesNotMatch) {
  const std::string key = test_key().public_key_base64();
  const std::string signature = test_key().sign(kData);
  const std::string legacy = test_key().sign(kData, true);

  std::vector<std::uint8_t> flipped = data();
  // Changes the blank after "the" from 0x20 to 0x21, an exclamation mark. The length stays the
  // same, so the content alone makes the difference.
  flipped[3] ^= 0x01;
  std::vector<std::uint8_t> longer = data();
  longer.push_back('x');

  // The decoded line has 2 bytes of algorithm, 8 of key id and 64 of signature. The signature
  // starts at index 10, so index 20 lies within it.
  auto signature_line = decode_base64(line_of(signature, 1));
  (*signature_line)[20] ^= 0x01;  // inside the signature bytes; algorithm and key id untouched

  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::string signature;
    std::string key;
    const char* error;
  } cases[] = {
      {"flipped byte, prehashed", flipped, signature, key, "The signature verification failed"},
      {"flipped byte, legacy", flipped, legacy, key, "The signature verification failed"},
      {"one byte more", longer, signature, key, "The signature verification failed"},
      {"signature bytes changed", data(), with_line(signature, 1, to_base64(*signature_line)), key,
       "The signature verification failed"},
      {"trusted comment changed", data(), with_line(signature, 2, "trusted comment: something else"), key,
       "The signature verification failed"},
      {"another key", data(), other_key().sign(kData), key,
       "The signature was created with a different key than the one provided"},
  };
  // The changed trusted comment fails although data and signature still match, because the global
  // signature covers the comment. The other key has its own message, since the key ids are
  // compared.
  for (const auto& c : cases) {
    Status verified = verify_signature(c.data, to_base64(c.signature), c.key);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.error) << c.name;
  }
}

TEST(Minisign, MalformedTextsHaveTheirTexts) {
  const std::string key = test_key().public_key_base64();
  const std::string key_text = test_key().public_key_text();
  const std::string signature = test_key().sign(kData);

  struct Case {
    const char* name;
    std::string signature;  // Base64-wrapped unless `raw`
    std::string key;
    // Null where the message is checked by parts: it must say that decoding failed and mention the
    // `.sig` file.
    const char* error;
  } cases[] = {
      {"signature not Base64", "not base64!", key, nullptr},
      {"signature of three lines", to_base64(line_of(signature, 0) + "\n" + line_of(signature, 1) + "\n" +
                                             line_of(signature, 2) + "\n"),
       key, "Invalid encoding in minisign data"},
      {"no untrusted comment", to_base64(with_line(signature, 0, "comment: x")), key,
       "Invalid encoding in minisign data"},
      {"no trusted comment prefix", to_base64(with_line(signature, 2, "trusted: x")), key,
       "Invalid encoding in minisign data"},
      {"signature line not Base64", to_base64(with_line(signature, 1, "@@@@")), key, "Invalid encoding in minisign data"},
      {"signature line too short", to_base64(with_line(signature, 1, to_base64("EDshort"))), key,
       "Invalid encoding in minisign data"},
      {"global signature not Base64", to_base64(with_line(signature, 3, "####")), key,
       "Invalid encoding in minisign data"},
      {"not UTF-8", to_base64("untrusted comment: \xff\xfe\n"), key, "Invalid encoding in minisign data"},
      {"unknown algorithm", to_base64(with_line(signature, 1, with_algorithm(line_of(signature, 1), "Xx"))), key,
       "This signature algorithm is not supported by this implementation"},
      {"key of another algorithm", to_base64(signature),
       to_base64(line_of(key_text, 0) + "\n" + with_algorithm(line_of(key_text, 1), "ED") + "\n"),
       "Unexpected signature algorithm"},
      {"key without its comment line", to_base64(signature), to_base64(line_of(key_text, 1) + "\n"),
       "Invalid encoding in minisign data"},
  };
  // "EDshort" is valid Base64 but decodes to 7 bytes, too few for a signature line. "ED" is a
  // known algorithm in a signature but not in a public key, so that case gets a message of its
  // own.
  for (const auto& c : cases) {
    Status verified = verify_signature(data(), c.signature, c.key);
    ASSERT_FALSE(verified) << c.name;
    if (c.error) {
      EXPECT_EQ(verified.error(), c.error) << c.name;
    } else {
      EXPECT_NE(verified.error().find("could not be decoded"), std::string::npos) << verified.error();
      EXPECT_NE(verified.error().find("`.sig` file"), std::string::npos) << verified.error();
    }
  }

  Status bad_key = verify_signature(data(), to_base64(signature), "%%%");
  ASSERT_FALSE(bad_key);
  // The signature is good here, so the message has to name the public key as the part that failed.
  EXPECT_NE(bad_key.error().find("public key"), std::string::npos) << bad_key.error();
}

TEST(Minisign, Base64IsStrict) {
  EXPECT_EQ(decode_base64("aGk=").value(), "hi");
  EXPECT_EQ(decode_base64("").value(), "");
  // In turn: missing padding, a line end, a leading blank, a character outside the alphabet,
  // leftover bits that are not zero, and data after the padding. In "aGl=" the `l` is 37, binary
  // 100101, and its last two bits belong to no byte; `k` is 36 and leaves them zero.
  for (const char* bad : {"aGk", "aGk=\n", " aGk=", "aG!=", "aGl=", "aGk=aGk="}) EXPECT_FALSE(decode_base64(bad)) << bad;
}

}  // namespace
}  // namespace brisel::updater
