/*
 * Checks that a lone PNG or JPEG becomes a document whose Markdown is a single reference to one
 * picture, and that unusable bytes give an exact error text. The first test enters through the
 * general conversion by file name, the second calls the image reader directly with bytes alone.
 */
#include "formats/image_reader.hpp"

#include <gtest/gtest.h>

#include "../pictures/picture_fixtures.hpp"

namespace brisel::formats {
namespace {

using pictures::testing::fixture;

TEST(ImageReader, APictureIsADocumentOfThatOnePicture) {
  struct Case {
    const char* filename;
    const char* media_type;
  };
  for (const Case& c : {Case{"picture-words.png", "image/png"}, Case{"picture-words.jpg", "image/jpeg"}}) {
    SCOPED_TRACE(c.filename);
    const std::string bytes = fixture(c.filename);
    auto converted = to_markdown(c.filename, bytes);
    ASSERT_TRUE(converted.ok()) << converted.error();
    EXPECT_EQ(converted->markdown, "![](brisel-image://img-1)");
    EXPECT_EQ(converted->encoding, "");
    ASSERT_EQ(converted->pictures.size(), 1u);
    const Picture& picture = converted->pictures[0];
    EXPECT_EQ(picture.id, "img-1");
    EXPECT_EQ(picture.media_type, c.media_type);
    EXPECT_FALSE(picture.is_page_flip);
    // The picture has to carry the input bytes unchanged, so decoding and encoding it again would
    // fail here.
    EXPECT_EQ(picture.bytes, bytes);
  }
}

TEST(ImageReader, BadPicturesFailWithAReadableReason) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const std::string png = fixture("picture-words.png");
  // A null message marks input that must be accepted. The 20-byte cut keeps the PNG signature (8),
  // the chunk length and type (8) and the width (4), but loses the height, so no size can be read.
  const Case cases[] = {
      {"text named .png", "Bonjour, ceci n'est pas une image", "the picture is not a PNG or JPEG image"},
      {"a JPEG named .png is still read", fixture("picture-words.jpg"), nullptr},
      {"header cut short", png.substr(0, 20), "the picture is damaged and cannot be read"},
      {"forged 50000 x 50000 header", fixture("picture-forged-50000.png"),
       "the picture is too large (50000 \u00D7 50000 pixels)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto converted = read_image(c.bytes);
    if (c.message == nullptr) {
      EXPECT_TRUE(converted.ok()) << converted.error();
      continue;
    }
    ASSERT_FALSE(converted.ok());
    EXPECT_EQ(converted.error(), c.message);
  }
}

}  // namespace
}  // namespace brisel::formats
