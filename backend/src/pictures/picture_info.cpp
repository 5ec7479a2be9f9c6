/*
 * Checks a picture's format, header and size without decoding its pixels. decode_picture calls it
 * first, so the limits hold for whatever is decoded that way.
 */
#include "pictures/picture_info.hpp"

#include <string>

#include "pictures/pix.hpp"

namespace brisel::pictures {

Result<PictureSize> picture_size(std::string_view bytes) {
  silence_leptonica();
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  l_int32 format = IFF_UNKNOWN;
  // findFileFormatBuffer reads the first 12 bytes.
  if (bytes.size() < 12 || findFileFormatBuffer(data, &format) != 0 ||
      (format != IFF_PNG && format != IFF_JFIF_JPEG))
    return error("the picture is not a PNG or JPEG image");
  l_int32 width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
  if (pixReadHeaderMem(data, bytes.size(), &format, &width, &height, &bits, &samples, &colormap) != 0 ||
      width <= 0 || height <= 0)
    return error("the picture is damaged and cannot be read");
  // Both limits are needed: 20,000 by 6,000 passes the side limit but makes 120,000,000 pixels and
  // is refused. The product is taken in 64 bits.
  if (width > max_picture_side || height > max_picture_side ||
      static_cast<long long>(width) * height > max_picture_pixels)
    return error("the picture is too large (" + std::to_string(width) + " \u00D7 " + std::to_string(height) +
                 " pixels)");
  return PictureSize{width, height};
}

}  // namespace brisel::pictures
