// Any HTML: no crash; valid UTF-8 in gives valid UTF-8 Markdown, which the HTML writer renders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/html_reader.hpp"
#include "formats/html_writer.hpp"
#include "text/normalize.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto converted = brisel::formats::read_html(bytes);
  if (!converted) return 0;
  if (!brisel::text::is_valid_utf8(converted->markdown)) std::abort();
  auto html = brisel::formats::render_html_document(converted->markdown);
  if (!html || !brisel::text::is_valid_utf8(*html)) std::abort();
  return 0;
}
