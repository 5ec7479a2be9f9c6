// HTML read into Markdown through gumbo, the way a browser shows it: hidden content dropped,
// whitespace collapsed, entities decoded, text escaped.
#pragma once

#include <string>
#include <string_view>

#include "formats/document_format.hpp"
#include "shell/result.hpp"

namespace brisel::formats {

// The Markdown of an HTML document given as UTF-8.
std::string html_to_markdown(std::string_view utf8_html);

// Decodes the file (UTF-8, UTF-16 with BOM, Windows-1252), then converts it.
Result<Converted> read_html(std::string_view bytes);

}  // namespace brisel::formats
