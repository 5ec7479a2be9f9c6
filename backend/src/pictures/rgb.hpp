// A picture decoded to plain RGB pixels, for drawing it elsewhere (a page of an exported PDF).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace brisel::pictures {

struct RgbPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, `width` per row, rows from the top
};

// `bytes` is a PNG or JPEG picture (`picture_size` is checked first). Transparent parts are laid
// on white, as on a page.
Result<RgbPixels> decode_rgb(std::string_view bytes);

}  // namespace brisel::pictures
