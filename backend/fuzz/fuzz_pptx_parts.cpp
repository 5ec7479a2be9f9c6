// A PowerPoint presentation zipped from parts listed as text (see parts_package.hpp), so that the fuzzer
// works on the XML the reader walks: no crash, and the reader's promises hold (converted_checks.hpp).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "converted_checks.hpp"
#include "formats/pptx_reader.hpp"
#include "parts_package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string package = brisel::fuzz::package_from_parts(input);
  brisel::fuzz::check_reader(brisel::formats::read_pptx, package, brisel::fuzz::PictureIds::Numbered);
  return 0;
}
