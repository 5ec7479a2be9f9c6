/*
 * Checks that a picture's size is read from its PNG or JPEG header and that the limits on side and
 * area hold exactly at their edges. Forged headers stand in for huge pictures, so no large file or
 * buffer is needed. The last test sends bad input through redaction and text recognition, which
 * must refuse it with the same messages as the size check.
 */
#include "pictures/picture_info.hpp"

#include <gtest/gtest.h>

#include "picture_fixtures.hpp"
#include "pictures/ocr.hpp"
#include "pictures/redaction.hpp"

namespace brisel::pictures {
namespace {

using testing::fixture;
using testing::forged_png;

TEST(PictureSize, ComesFromTheHeader) {
  struct Case {
    std::string name;
    std::string bytes;
    int width, height;
  };
  // The forged pictures hold no pixel data, so their success shows that the header is enough.
  // 30000 × 3000 is 90 million pixels, which tests the side limit alone, while 10000 × 10000 meets
  // the area limit exactly.
  const Case cases[] = {
      {"png", fixture("picture-words.png"), 542, 230},
      {"jpeg", fixture("picture-words.jpg"), 542, 230},
      // At the limits: 30,000 px a side, 100 megapixels.
      {"widest", forged_png(30000, 3000), 30000, 3000},
      {"largest", forged_png(10000, 10000), 10000, 10000},
  };
  for (const Case& c : cases) {
    auto size = picture_size(c.bytes);
    ASSERT_TRUE(size.ok()) << c.name << ": " << size.error();
    EXPECT_EQ(size->width, c.width) << c.name;
    EXPECT_EQ(size->height, c.height) << c.name;
  }
}

TEST(PictureSize, RefusesWhatIsTooLargeOrNotAPicture) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  const std::string png = fixture("picture-words.png");
  const std::string jpeg = fixture("picture-words.jpg");
  // Each limit is broken alone: 30001 × 10 is a tiny area, and 10001 × 10000 is 100,010,000 pixels
  // with both sides well under 30,000. The PNG cut to 20 bytes keeps its signature and width but
  // loses its height, so it counts as damaged rather than as an unknown format.
  const Case cases[] = {
      {"forged fixture", fixture("picture-forged-50000.png"), "the picture is too large (50000 \u00D7 50000 pixels)"},
      {"a side too long", forged_png(30001, 10), "the picture is too large (30001 \u00D7 10 pixels)"},
      {"too many pixels", forged_png(10001, 10000), "the picture is too large (10001 \u00D7 10000 pixels)"},
      {"garbage", "this is not a picture at all", "the picture is not a PNG or JPEG image"},
      {"empty", "", "the picture is not a PNG or JPEG image"},
      {"gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", "the picture is not a PNG or JPEG image"},
      {"png cut in its header", png.substr(0, 20), "the picture is damaged and cannot be read"},
      {"jpeg cut before its frame header", jpeg.substr(0, 16), "the picture is damaged and cannot be read"},
      {"zero width", forged_png(0, 10), "the picture is damaged and cannot be read"},
  };
  for (const Case& c : cases) {
    auto size = picture_size(c.bytes);
    ASSERT_FALSE(size.ok()) << c.name;
    EXPECT_EQ(size.error(), c.message) << c.name;
  }
}

// The tools that decode check the header first: a forged 50,000 × 50,000 header would otherwise ask
// for 10 GB of pixels.
TEST(PictureSize, ToolsRefuseAForgedHugePictureBeforeDecoding) {
  const std::string forged = fixture("picture-forged-50000.png");
  const std::string message = "the picture is too large (50000 \u00D7 50000 pixels)";
  EXPECT_EQ(redact(forged, {Box{0, 0, 10, 10}}).error(), message);
  EXPECT_EQ(read_words(forged).error(), message);
  // With no boxes there is nothing to black out, yet the picture is still checked.
  EXPECT_EQ(redact("garbage bytes, not a picture", {}).error(), "the picture is not a PNG or JPEG image");
  EXPECT_EQ(read_words("garbage bytes, not a picture").error(), "the picture is not a PNG or JPEG image");
}

}  // namespace
}  // namespace brisel::pictures
