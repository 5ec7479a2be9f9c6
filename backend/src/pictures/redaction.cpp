#include "pictures/redaction.hpp"

#include <algorithm>

#include "pictures/pix.hpp"

namespace brisel::pictures {

namespace {

// Grey pictures stay grey; anything else (palettes, 1/2/4/16 bits, RGB, RGBA) becomes 32-bit
// colour, where black can be written the same way for every source.
Result<PixPtr> fillable(PixPtr pix) {
  if (pixGetDepth(pix.get()) == 8 && pixGetColormap(pix.get()) == nullptr) return pix;
  PixPtr colour(pixConvertTo32(pix.get()));
  if (!colour) return error("the picture could not be converted for redaction");
  return colour;
}

}  // namespace

Result<std::string> redact(std::string_view bytes, const std::vector<Box>& boxes) {
  for (const Box& box : boxes)
    if (box.w < 0 || box.h < 0) return error("a box to redact has a negative size");
  auto decoded = decode_picture(bytes);
  if (!decoded) return error(decoded.error());
  auto pix = fillable(std::move(*decoded));
  if (!pix) return error(pix.error());

  const int width = pixGetWidth(pix->get());
  const int height = pixGetHeight(pix->get());
  // Black: grey 0, or RGB 0 with alpha 255 when the picture keeps an alpha channel.
  const l_uint32 black = pixGetDepth(pix->get()) == 32 && pixGetSpp(pix->get()) == 4 ? 0xFFu : 0u;
  for (const Box& box : boxes) {
    // In 64 bits: a box from a caller may stand anywhere, even near INT_MAX.
    long long left = std::max(0LL, static_cast<long long>(box.x) - redaction_margin);
    long long top = std::max(0LL, static_cast<long long>(box.y) - redaction_margin);
    long long right = std::min<long long>(width, static_cast<long long>(box.x) + box.w + redaction_margin);
    long long bottom = std::min<long long>(height, static_cast<long long>(box.y) + box.h + redaction_margin);
    if (left >= right || top >= bottom) continue;
    BOX* area = boxCreate(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                          static_cast<int>(bottom - top));
    const bool filled = area != nullptr && pixSetInRectArbitrary(pix->get(), area, black) == 0;
    boxDestroy(&area);
    if (!filled) return error("the picture could not be redacted");
  }
  return encode_png(pix->get());
}

}  // namespace brisel::pictures
