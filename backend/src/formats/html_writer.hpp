// Markdown rendered to HTML by cmark-gfm (with tables), for export of HTML documents.
#pragma once

#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace brisel::formats {

// The body's HTML. Raw HTML in the Markdown is not passed through, except the <br> that readers write
// for line breaks inside table cells.
Result<std::string> render_html_body(std::string_view markdown);

// A minimal UTF-8 document around the body; its title is fixed, never taken from the source.
Result<std::string> render_html_document(std::string_view markdown);

}  // namespace brisel::formats
