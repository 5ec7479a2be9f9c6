// Any bytes as a picture: no crash; a size within the limits, and a small picture redacted with one
// box comes back as a PNG of the same size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pictures/picture_info.hpp"
#include "pictures/redaction.hpp"

namespace {

// Larger pictures are only sized: decoding one takes longer than a fuzz input should.
constexpr long long max_redacted_pixels = 512 * 512;

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brisel::pictures;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto picture = picture_size(bytes);
  if (!picture) {
    require(!picture.error().empty());
    return 0;
  }
  require(picture->width > 0 && picture->height > 0 && picture->width <= max_picture_side &&
          picture->height <= max_picture_side &&
          static_cast<long long>(picture->width) * picture->height <= max_picture_pixels);
  if (static_cast<long long>(picture->width) * picture->height > max_redacted_pixels) return 0;

  // The box reaches past the right and bottom edges: it is clipped, not refused.
  const Box box{picture->width / 3, picture->height / 3, picture->width, picture->height};
  auto redacted = redact(bytes, {box});
  if (!redacted) {
    require(!redacted.error().empty());  // a header that reads, over data that does not
    return 0;
  }
  auto redacted_size = picture_size(*redacted);
  require(redacted->starts_with("\x89PNG\r\n\x1a\n") && redacted_size && redacted_size->width == picture->width &&
          redacted_size->height == picture->height);
  return 0;
}
