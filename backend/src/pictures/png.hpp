// Pixels drawn elsewhere (a PDF page) written as a PNG picture.
#pragma once

#include <cstdint>
#include <string>

#include "shell/result.hpp"

namespace brisel::pictures {

// `rows` holds `height` rows of `width` native 32-bit words 0xAARRGGBB (what poppler draws),
// `bytes_per_row` apart; alpha is dropped. `dpi` is recorded in the PNG.
Result<std::string> png_from_argb32(const char* rows, int width, int height, int bytes_per_row, int dpi);

}  // namespace brisel::pictures
