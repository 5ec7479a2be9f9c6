#include "formats/image_reader.hpp"

#include "pictures/picture_info.hpp"

namespace brisel::formats {

Result<Converted> read_image(std::string_view bytes) {
  // The header is checked here already, so that a picture too large to decode is refused at once.
  auto size = pictures::picture_size(bytes);
  if (!size) return error(size.error());
  const bool png = bytes.substr(0, 4) == "\x89PNG";
  Converted out;
  out.markdown = "![](brisel-image://img-1)";
  out.pictures.push_back(Picture{"img-1", std::string(bytes), png ? "image/png" : "image/jpeg", false, ""});
  return out;
}

}  // namespace brisel::formats
