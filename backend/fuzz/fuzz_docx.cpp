// Any bytes as a Word document: no crash; a failure reads as a sentence, a success is Markdown whose
// pictures and references agree, the same on every reading.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converted_checks.hpp"
#include "formats/docx_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  brisel::fuzz::check_reader(brisel::formats::read_docx, bytes, brisel::fuzz::PictureIds::Numbered);
  return 0;
}
