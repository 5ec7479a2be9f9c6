// Word documents (.docx) read into Markdown: the body in order, then the headers and footers,
// footnotes, endnotes and comments, each under a heading of its own; PNG and JPEG pictures listed
// and referred to where they stand.
#pragma once

#include <string_view>

#include "formats/document_format.hpp"
#include "shell/result.hpp"

namespace brisel::formats {

Result<Converted> read_docx(std::string_view bytes);

}  // namespace brisel::formats
