// Plain text (.txt) and Markdown (.md) files.
#pragma once

#include <string>
#include <string_view>

#include "formats/document_format.hpp"
#include "shell/result.hpp"

namespace brisel::formats {

// Plain text escaped so that it shows as written; paragraphs and line ends are kept.
Result<Converted> read_plain_text(std::string_view bytes);
// Markdown is taken as it is, only decoded.
Result<Converted> read_markdown(std::string_view bytes);

Result<std::string> write_plain_text(std::string_view markdown, std::string_view encoding);
Result<std::string> write_markdown(std::string_view markdown, std::string_view encoding);

}  // namespace brisel::formats
