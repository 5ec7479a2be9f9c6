/*
 * Exports the single picture of the document: PNG bytes pass through as they are, any other
 * extension gets them encoded as JPEG under that same extension.
 */
#include "formats/picture_writer.hpp"

#include "pictures/jpeg.hpp"

namespace brisel::formats {

Result<Exported> write_picture_upload(std::string_view extension, const std::map<std::string, std::string>& pictures) {
  // More than one picture fails here as well, not only none.
  if (pictures.size() != 1) return error("the picture of the document is missing");
  const std::string& png = pictures.begin()->second;
  if (extension == "png") return Exported{png, "png", "image/png"};
  auto jpeg = pictures::jpeg_from_picture(png);
  if (!jpeg) return error(jpeg.error());
  return Exported{std::move(*jpeg), std::string(extension), "image/jpeg"};
}

}  // namespace brisel::formats
