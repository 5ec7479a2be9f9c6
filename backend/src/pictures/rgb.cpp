/*
 * Turns PNG or JPEG bytes into opaque RGB pixels. decode_rgb converts whatever depth was decoded
 * to 32 bits, then passes each pixel through on_white into a tightly packed array.
 */
#include "pictures/rgb.hpp"

#include "pictures/pix.hpp"

namespace brisel::pictures {

namespace {

// Leptonica keeps a colour pixel as 0xRRGGBBAA.
std::uint32_t on_white(l_uint32 pixel, bool has_alpha) {
  const std::uint32_t red = pixel >> 24, green = (pixel >> 16) & 0xFF, blue = (pixel >> 8) & 0xFF;
  if (!has_alpha) return red << 16 | green << 8 | blue;
  const std::uint32_t alpha = pixel & 0xFF;
  // Adding 127 before the division rounds to the nearest value: black at alpha 128 gives (0 + 255
  // * 127 + 127) / 255 = 127.
  auto blend = [alpha](std::uint32_t c) { return (c * alpha + 255 * (255 - alpha) + 127) / 255; };
  return blend(red) << 16 | blend(green) << 8 | blend(blue);
}

}  // namespace

Result<RgbPixels> decode_rgb(std::string_view bytes) {
  auto decoded = decode_picture(bytes);
  if (!decoded) return error(decoded.error());
  // Asked before the conversion, of the picture as decoded: only with four samples per pixel does
  // the low byte hold alpha.
  const bool has_alpha = pixGetDepth(decoded->get()) == 32 && pixGetSpp(decoded->get()) == 4;
  PixPtr pix(pixConvertTo32(decoded->get()));
  if (!pix) return error("the picture could not be converted to colour");
  RgbPixels out;
  out.width = pixGetWidth(pix.get());
  out.height = pixGetHeight(pix.get());
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  const l_uint32* data = pixGetData(pix.get());
  const int words_per_row = pixGetWpl(pix.get());
  for (int y = 0; y < out.height; ++y) {
    const l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * words_per_row;
    std::uint32_t* target = out.pixels.data() + static_cast<std::ptrdiff_t>(y) * out.width;
    for (int x = 0; x < out.width; ++x) target[x] = on_white(row[x], has_alpha);
  }
  return out;
}

}  // namespace brisel::pictures
