// Pictures for the picture tools' tests: the committed fixtures (made by
// data/office/make_pdf_fixtures.py), PNG headers forged in memory, and pixels read back.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "pictures/pix.hpp"

namespace brisel::pictures::testing {

inline std::string fixture(const std::string& name) {
  std::ifstream file(std::string(BRISEL_SERVER_TEST_DATA) + "/office/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  EXPECT_FALSE(bytes.str().empty()) << name;
  return bytes.str();
}

inline std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::string big_endian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

inline std::string chunk(const std::string& type, const std::string& data) {
  return big_endian(static_cast<std::uint32_t>(data.size())) + type + data + big_endian(crc32(type + data));
}

// A PNG signature and IHDR announcing a grey width × height picture, with no pixel data behind it.
inline std::string forged_png(std::uint32_t width, std::uint32_t height) {
  const std::string ihdr = big_endian(width) + big_endian(height) + std::string("\x08\x00\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", "");
}

inline PixPtr decode(const std::string& bytes) {
  return PixPtr(pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size()));
}

inline std::string encode(PIX* pix) {
  auto png = encode_png(pix);
  EXPECT_TRUE(png.ok()) << png.error();
  return png ? *png : std::string();
}

}  // namespace brisel::pictures::testing
