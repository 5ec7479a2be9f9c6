/*
 * Wraps Leptonica's decoding and PNG encoding so that failures come back as error values.
 */
#include "pictures/pix.hpp"

#include <cstdlib>
#include <mutex>

#include "pictures/picture_info.hpp"

namespace brisel::pictures {

void silence_leptonica() {
  static std::once_flag once;
  // The severity is one setting for the whole process, and call_once lets several threads get here
  // together.
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

Result<PixPtr> decode_picture(std::string_view bytes) {
  // This also silences Leptonica, so the decoder below needs no call of its own.
  auto size = picture_size(bytes);
  if (!size) return error(size.error());
  PixPtr pix(pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size()));
  if (!pix) return error("the picture is damaged and cannot be read");
  return pix;
}

Result<std::string> encode_png(PIX* pix) {
  silence_leptonica();
  l_uint8* data = nullptr;
  size_t size = 0;
  if (pixWriteMem(&data, &size, pix, IFF_PNG) != 0 || data == nullptr)
    return error("the picture could not be written as PNG");
  std::string png(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return png;
}

}  // namespace brisel::pictures
