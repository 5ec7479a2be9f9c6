// The picture tools of the exports: a picture encoded anew as JPEG, and decoded to RGB for a page.
#include <cstdlib>

#include <gtest/gtest.h>

#include "picture_fixtures.hpp"
#include "pictures/jpeg.hpp"
#include "pictures/rgb.hpp"

namespace brisel::pictures {
namespace {

using testing::decode;
using testing::encode;
using testing::fixture;

// A 4 × 2 picture of this depth: left half black, right half white (transparent black with alpha).
std::string two_halves(int depth, bool alpha = false) {
  PixPtr pix(pixCreate(4, 2, depth));
  // A new 32-bit picture counts three samples per pixel; without a fourth, the alpha byte would
  // not be kept when encoding.
  if (alpha) pixSetSpp(pix.get(), 4);
  // 32-bit pixels are laid out as red, green, blue, alpha from the high byte down, so 0x000000FF
  // is opaque black.
  const l_uint32 dark = depth == 1 ? 1 : alpha ? 0x000000FFu : 0;  // 1 bit: 1 is black
  // For 8 bits, white is (1 << 8) - 1 = 255. Depth 32 is handled before the shift, which would be
  // undefined for a 32-bit value.
  const l_uint32 light = depth == 1 ? 0 : depth == 32 ? (alpha ? 0u : 0xFFFFFF00u) : (1u << depth) - 1;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) pixSetPixel(pix.get(), x, y, x < 2 ? dark : light);
  return encode(pix.get());
}

// The mean difference of two pictures' grey levels, 0 to 255.
double mean_difference(PIX* a, PIX* b) {
  // Both pictures must have the same size, because the loops take their bounds from the first one.
  // Callers check that beforehand.
  PixPtr first(pixConvertTo8(a, 0)), second(pixConvertTo8(b, 0));
  double sum = 0;
  const int width = pixGetWidth(first.get()), height = pixGetHeight(first.get());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      l_uint32 one = 0, two = 0;
      pixGetPixel(first.get(), x, y, &one);
      pixGetPixel(second.get(), x, y, &two);
      // The levels are unsigned, so they are made signed first; otherwise 3 - 5 would wrap round
      // to a huge number.
      sum += std::abs(static_cast<int>(one) - static_cast<int>(two));
    }
  return sum / (static_cast<double>(width) * height);
}

TEST(ExportEncoding, EveryKindOfPictureBecomesAJpegOfItsSizeAndShades) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"1-bit", two_halves(1)},
      {"8-bit grey", two_halves(8)},
      {"RGB", two_halves(32)},
      {"RGBA", two_halves(32, true)},
      {"JPEG fixture", fixture("picture-words.jpg")},
      {"PNG fixture", fixture("picture-words.png")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto jpeg = jpeg_from_picture(c.bytes);
    ASSERT_TRUE(jpeg) << jpeg.error();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    ASSERT_EQ(jpeg->rfind("\xFF\xD8\xFF", 0), 0u);
    PixPtr before = decode(c.bytes);
    PixPtr after = decode(*jpeg);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(pixGetWidth(after.get()), pixGetWidth(before.get()));
    ASSERT_EQ(pixGetHeight(after.get()), pixGetHeight(before.get()));
    // JPEG is lossy, so small shifts pass. In a 4 × 2 picture, one column turned from black to
    // white would already give 2 × 255 / 8 = 63.75.
    EXPECT_LT(mean_difference(before.get(), after.get()), 6.0);
  }
}

TEST(ExportEncoding, RgbPixelsLayTransparencyOnWhite) {
  auto rgb = decode_rgb(two_halves(32, true));
  ASSERT_TRUE(rgb) << rgb.error();
  ASSERT_EQ(rgb->width, 4);
  ASSERT_EQ(rgb->height, 2);
  EXPECT_EQ(rgb->pixels[0], 0x000000u);
  // Pixels run row by row, so index 3 ends the top row, in the transparent half. Its stored colour
  // is black, so white shows that the alpha was applied.
  EXPECT_EQ(rgb->pixels[3], 0xFFFFFFu);
  auto grey = decode_rgb(two_halves(8));
  ASSERT_TRUE(grey) << grey.error();
  EXPECT_EQ(grey->pixels[0], 0x000000u);
  // Index 7 is 1 × 4 + 3, the last pixel of the second row.
  EXPECT_EQ(grey->pixels[7], 0xFFFFFFu);
}

TEST(ExportEncoding, RefusesWhatIsNotAPicture) {
  for (const std::string& bytes : {std::string("not a picture"), fixture("picture-forged-50000.png")}) {
    EXPECT_FALSE(jpeg_from_picture(bytes));
    EXPECT_FALSE(decode_rgb(bytes));
  }
}

}  // namespace
}  // namespace brisel::pictures
