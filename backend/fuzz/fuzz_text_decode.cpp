// Decoding any bytes: no crash; what decodes is valid UTF-8 without NUL and encodes back to the same
// bytes; escaping that text for Markdown is undone exactly by unescaping.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/text_decode.hpp"
#include "text/markdown.hpp"
#include "text/normalize.hpp"
#include "text/offsets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto decoded = brisel::formats::decode_text(bytes);
  if (!decoded) return 0;
  const std::string& text = decoded->utf8;
  if (!brisel::text::is_valid_utf8(text) || text.find('\0') != std::string::npos) std::abort();
  auto encoded = brisel::formats::encode_text(text, decoded->encoding);
  if (!encoded || *encoded != bytes) std::abort();

  for (bool in_table : {false, true}) {
    std::string markdown = brisel::text::escape_markdown(text, in_table);
    if (brisel::text::unescape_markdown(markdown) != text) std::abort();
    brisel::text::DetectionView view = brisel::text::detection_view(markdown);
    if (view.text != text || view.source_offset.size() != text.size() + 1) std::abort();
  }

  brisel::text::Utf16Index index(text);
  for (std::size_t at = 0; at <= text.size(); at += 1 + at / 3) {
    if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (index.to_utf8(index.to_utf16(at)) != at) std::abort();
  }
  if (!brisel::text::is_valid_utf8(brisel::text::match_key(text))) std::abort();
  return 0;
}
