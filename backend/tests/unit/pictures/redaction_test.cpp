#include "pictures/redaction.hpp"

#include <gtest/gtest.h>

#include "picture_fixtures.hpp"

namespace brisel::pictures {
namespace {

using testing::decode;
using testing::fixture;

bool inside(const std::vector<Box>& boxes, int x, int y) {
  for (const Box& box : boxes)
    if (x >= box.x - redaction_margin && x < box.x + box.w + redaction_margin && y >= box.y - redaction_margin &&
        y < box.y + box.h + redaction_margin)
      return true;
  return false;
}

// Compares every pixel of the redacted picture with the original: black (and opaque) inside the
// widened boxes, untouched outside. Both are brought to 32-bit colour for the comparison.
void expect_redacted(const std::string& name, const std::string& original, const std::vector<Box>& boxes) {
  auto redacted = redact(original, boxes);
  ASSERT_TRUE(redacted.ok()) << name << ": " << redacted.error();
  ASSERT_EQ(redacted->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
  PixPtr before = decode(original), after = decode(*redacted);
  ASSERT_TRUE(before && after) << name;
  ASSERT_EQ(pixGetWidth(after.get()), pixGetWidth(before.get())) << name;
  ASSERT_EQ(pixGetHeight(after.get()), pixGetHeight(before.get())) << name;
  const bool alpha = pixGetSpp(before.get()) == 4;
  PixPtr b(pixConvertTo32(before.get())), a(pixConvertTo32(after.get()));
  std::size_t black = 0;
  for (int y = 0; y < pixGetHeight(a.get()); ++y) {
    for (int x = 0; x < pixGetWidth(a.get()); ++x) {
      l_uint32 was = 0, is = 0;
      pixGetPixel(b.get(), x, y, &was);
      pixGetPixel(a.get(), x, y, &is);
      if (inside(boxes, x, y)) {
        ASSERT_EQ(is & 0xFFFFFF00u, 0u) << name << " keeps a pixel of the original at " << x << "," << y;
        if (alpha) {
          ASSERT_EQ(is & 0xFFu, 0xFFu) << name << " is not opaque at " << x << "," << y;
        }
        ++black;
      } else {
        ASSERT_EQ(is, was) << name << " changed a pixel outside the boxes at " << x << "," << y;
      }
    }
  }
  EXPECT_GT(black, 0u) << name;
}

TEST(Redaction, FillsTheWidenedBoxesAndKeepsEveryOtherPixel) {
  // The boxes stand over the words of the fixture pictures; the last ones reach over the edges.
  const std::vector<Box> boxes = {{40, 45, 90, 40}, {200, 130, 100, 45}, {-10, -10, 20, 20}, {530, 220, 50, 50},
                                  {300, 10, 0, 0}};
  expect_redacted("grey png", fixture("picture-words.png"), boxes);
  expect_redacted("jpeg", fixture("picture-words.jpg"), boxes);

  // A transparent picture: black must be opaque, or the redaction would show what lies behind it.
  PixPtr rgba(pixCreate(40, 30, 32));
  pixSetSpp(rgba.get(), 4);
  pixSetAllArbitrary(rgba.get(), 0xC0804000u);  // a translucent colour, alpha 0
  expect_redacted("rgba png", testing::encode(rgba.get()), {{5, 5, 10, 10}});

  // A palette picture is written in colour, its palette could lack black.
  PixPtr palette(pixCreate(40, 30, 8));
  PIXCMAP* colours = pixcmapCreate(8);
  pixcmapAddColor(colours, 250, 240, 10);
  pixSetColormap(palette.get(), colours);
  expect_redacted("palette png", testing::encode(palette.get()), {{5, 5, 10, 10}});
}

TEST(Redaction, RefusesBadBoxesAndBadPictures) {
  const std::string png = fixture("picture-words.png");
  EXPECT_EQ(redact(png, {Box{1, 1, -5, 3}}).error(), "a box to redact has a negative size");
  // A header that promises pixels the file does not hold.
  EXPECT_EQ(redact(png.substr(0, 100), {Box{1, 1, 5, 3}}).error(), "the picture is damaged and cannot be read");
  auto untouched = redact(png, {});
  ASSERT_TRUE(untouched.ok()) << untouched.error();
  PixPtr before = decode(png), after = decode(*untouched);
  l_int32 same = 0;
  pixEqual(before.get(), after.get(), &same);
  EXPECT_TRUE(same);
}

}  // namespace
}  // namespace brisel::pictures
