// A picture uploaded on its own (.png, .jpg, .jpeg): a document that is that one picture.
#pragma once

#include <string_view>

#include "formats/document_format.hpp"
#include "shell/result.hpp"

namespace brisel::formats {

// The Markdown "![](brisel-image://img-1)" with the picture as "img-1". Fails with the picture
// checker's texts: not a PNG or JPEG picture, damaged, or too large.
Result<Converted> read_image(std::string_view bytes);

}  // namespace brisel::formats
