// Export "original" of a PDF: a PDF built anew from the anonymized Markdown, never a copy or an edit
// of the upload, so that nothing of the original (text, metadata, a hidden text layer, form fields,
// annotations, attachments) can be left in it. Text stays text; pictures are drawn from the
// redacted bytes given.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace brisel::formats {

// `pictures` maps a picture id of the Markdown ("img-1", "page-2") to its redacted PNG or JPEG
// bytes; a picture the map does not hold is left out. `title` becomes the PDF's Title when not
// empty; no other metadata is written.
Result<std::string> write_pdf(std::string_view markdown, const std::map<std::string, std::string>& pictures,
                              std::string_view title);

}  // namespace brisel::formats
