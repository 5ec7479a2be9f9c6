// A picture written back as JPEG, for a file whose part name and content type say JPEG.
#pragma once

#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace brisel::pictures {

inline constexpr int jpeg_quality = 90;

// Decodes a PNG or JPEG (size checked first) and encodes it as a baseline JPEG.
Result<std::string> jpeg_from_picture(std::string_view bytes);

}  // namespace brisel::pictures
