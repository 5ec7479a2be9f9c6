/*
 * Decodes a picture through decode_picture, and so within its size limits, brings it to a depth
 * the JPEG encoder is given here, and encodes it in memory.
 */
#include "pictures/jpeg.hpp"

#include <cstdlib>

#include "pictures/pix.hpp"

namespace brisel::pictures {

Result<std::string> jpeg_from_picture(std::string_view bytes) {
  auto pix = decode_picture(bytes);
  if (!pix) return error(pix.error());
  // JPEG holds no alpha and no palette: those are flattened to 8 or 24 bits first.
  PixPtr flat(pixRemoveColormap(pix->get(), REMOVE_CMAP_BASED_ON_SRC));
  if (!flat) return error("the picture could not be converted");
  // Grey at 8 bits stays as it is; a 1-bit or 16-bit picture, for example, becomes 32-bit.
  if (pixGetDepth(flat.get()) != 8 && pixGetDepth(flat.get()) != 32) flat.reset(pixConvertTo32(flat.get()));
  if (!flat) return error("the picture could not be converted");
  pixSetSpp(flat.get(), 3);
  l_uint8* data = nullptr;
  std::size_t size = 0;
  if (pixWriteMemJpeg(&data, &size, flat.get(), jpeg_quality, 0) != 0 || data == nullptr)
    return error("the picture could not be written as JPEG");
  std::string out(reinterpret_cast<const char*>(data), size);
  // The encoder's buffer is the caller's to free, once `out` has its copy.
  std::free(data);
  return out;
}

}  // namespace brisel::pictures
