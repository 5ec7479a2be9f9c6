// Any bytes as a PDF: no crash; a failure reads as a sentence, a success is Markdown whose drawn
// pages and references agree, the same on every reading. Few pages, drawn small: one input must not
// take seconds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converted_checks.hpp"
#include "formats/pdf_reader.hpp"

// Fontconfig, which poppler asks for the fonts a PDF names without embedding them, keeps its
// configuration for the life of the process: not a leak of the reader's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const brisel::formats::PdfLimits limits{.max_pages = 4, .dpi = 24, .max_side = 256};
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto read = [](std::string_view pdf) { return brisel::formats::read_pdf(pdf, limits); };
  brisel::fuzz::check_reader(read, bytes, brisel::fuzz::PictureIds::Pages);
  return 0;
}
