// What a picture is before it is decoded: its size from the PNG or JPEG header alone, so that a
// picture too large to hold in memory is refused before a byte of it is decoded.
#pragma once

#include <string_view>

#include "shell/result.hpp"

namespace brisel::pictures {

// Larger pictures are refused: 100 megapixels already take 400 MB once decoded.
inline constexpr long long max_picture_pixels = 100'000'000;
inline constexpr int max_picture_side = 30'000;

struct PictureSize {
  int width = 0;
  int height = 0;
};

// A rectangle in pixels of a picture, from its top left corner.
struct Box {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// Fails on bytes that are not a PNG or JPEG picture, on a damaged header, and with
// "the picture is too large (W × H pixels)" beyond the limits above.
Result<PictureSize> picture_size(std::string_view bytes);

}  // namespace brisel::pictures
