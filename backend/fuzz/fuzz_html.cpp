// Any HTML: no crash; valid UTF-8 in gives valid UTF-8 Markdown, which the HTML writer renders.
// The same bytes as one line of plain text: escaped, they render exactly as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/html_reader.hpp"
#include "formats/html_writer.hpp"
#include "text/markdown.hpp"
#include "text/normalize.hpp"

namespace {

std::string html_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// One line that a paragraph shows without touching its white space.
bool is_plain_line(std::string_view text) {
  if (text.empty() || !brisel::text::is_valid_utf8(text)) return false;
  if (text.find_first_of(std::string_view("\n\r\0\f\v", 5)) != std::string_view::npos) return false;
  // A leading byte order mark is dropped by the parser, as it should be.
  if (text.starts_with("\xEF\xBB\xBF")) return false;
  return text.front() != ' ' && text.front() != '\t' && text.back() != ' ' && text.back() != '\t';
}

void check_escaped_line_renders_as_written(std::string_view text) {
  if (!is_plain_line(text)) return;
  auto html = brisel::formats::render_html_body(brisel::text::escape_markdown(text));
  if (!html || *html != "<p>" + html_escaped(text) + "</p>\n") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_escaped_line_renders_as_written(bytes);
  auto converted = brisel::formats::read_html(bytes);
  if (!converted) return 0;
  if (!brisel::text::is_valid_utf8(converted->markdown)) std::abort();
  auto html = brisel::formats::render_html_document(converted->markdown);
  if (!html || !brisel::text::is_valid_utf8(*html)) std::abort();
  return 0;
}
