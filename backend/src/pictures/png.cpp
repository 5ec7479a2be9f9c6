/*
 * Copies drawn pixels row by row into a Leptonica picture and encodes that as PNG.
 */
#include "pictures/png.hpp"

#include <cstring>

#include "pictures/pix.hpp"

namespace brisel::pictures {

Result<std::string> png_from_argb32(const char* rows, int width, int height, int bytes_per_row, int dpi) {
  // A stride above 4 * width is fine, as the padding is skipped; 4LL keeps the product from
  // overflowing for a huge width.
  if (rows == nullptr || width <= 0 || height <= 0 || bytes_per_row < 4LL * width)
    return error("the page could not be drawn");
  silence_leptonica();
  PixPtr pix(pixCreate(width, height, 32));
  if (!pix) return error("the page is too large to draw");
  pixSetSpp(pix.get(), 3);
  pixSetResolution(pix.get(), dpi, dpi);
  l_uint32* out = pixGetData(pix.get());
  const int words_per_row = pixGetWpl(pix.get());
  for (int y = 0; y < height; ++y) {
    const char* row = rows + static_cast<std::ptrdiff_t>(y) * bytes_per_row;
    l_uint32* target = out + static_cast<std::ptrdiff_t>(y) * words_per_row;
    for (int x = 0; x < width; ++x) {
      std::uint32_t argb;
      // Copied because a char pointer promises no alignment for a 32-bit read. The word 0xFF112233
      // is stored below as 0x11223300.
      std::memcpy(&argb, row + 4 * x, 4);
      // Leptonica keeps a pixel as 0xRRGGBB00.
      target[x] = (argb & 0x00FFFFFFu) << 8;
    }
  }
  return encode_png(pix.get());
}

}  // namespace brisel::pictures
