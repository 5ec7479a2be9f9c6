// Export "original" of an uploaded picture: the redacted picture in the upload's own format.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "formats/document_format.hpp"

namespace brisel::formats {

// `extension` is the upload's own ("png", "jpg", "jpeg"); `pictures` holds its one picture, redacted,
// as PNG. A JPEG upload is given back encoded anew as JPEG.
Result<Exported> write_picture_upload(std::string_view extension, const std::map<std::string, std::string>& pictures);

}  // namespace brisel::formats
