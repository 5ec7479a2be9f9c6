// Leptonica's pictures held with their owner, decoded and encoded with failures as values. Used by
// the picture tools and the page renderer inside this module only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <leptonica/allheaders.h>

#include "shell/result.hpp"

namespace brisel::pictures {

struct PixRelease {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixRelease>;

// Leptonica reports its failures on standard error; ours are the values returned instead.
void silence_leptonica();

// Checks `picture_size` first, then decodes the PNG or JPEG.
Result<PixPtr> decode_picture(std::string_view bytes);

Result<std::string> encode_png(PIX* pix);

}  // namespace brisel::pictures
