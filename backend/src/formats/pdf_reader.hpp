// PDF documents read into Markdown with poppler: each page's text layer as paragraphs, and a page
// whose text cannot be read (a scan, a broken font map) drawn as a picture in its place.
#pragma once

#include <string_view>

#include "formats/document_format.hpp"
#include "shell/result.hpp"

namespace brisel::formats {

struct PdfLimits {
  int max_pages = 2000;
  double dpi = 150;     // pages drawn as pictures
  int max_side = 4000;  // pixels: a larger page is drawn at a lower resolution
};

// Fails with "the PDF is protected by a password", "the PDF is damaged or not a PDF", or when it
// has more pages than the limit.
Result<Converted> read_pdf(std::string_view bytes, const PdfLimits& limits = {});

}  // namespace brisel::formats
