// Blacking out parts of a picture: the words of personal data found in it by OCR.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pictures/picture_info.hpp"
#include "shell/result.hpp"

namespace brisel::pictures {

// Each box is widened by this many pixels on every side: the anti-aliased edge of a letter can
// stand just outside the box OCR gives for its word.
inline constexpr int redaction_margin = 2;

// The picture with every box (widened, clipped to the picture) filled opaque black, as PNG.
// Checks `picture_size` first; a box with a negative size is refused.
Result<std::string> redact(std::string_view bytes, const std::vector<Box>& boxes);

}  // namespace brisel::pictures
