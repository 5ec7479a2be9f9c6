// PowerPoint presentations (.pptx) as Markdown: each slide under "## Slide {n}" with its shapes in
// order, then its speaker notes.
#pragma once

#include <string_view>

#include "formats/document_format.hpp"
#include "shell/result.hpp"

namespace brisel::formats {

// Every slide in presentation order, hidden ones too (marked " (hidden)"): titles as "### "
// headings, text as paragraphs and nested lists, tables as pipe tables, pictures in place, group
// shapes through their members; then the notes under "### Notes". Bad input fails with a readable text.
Result<Converted> read_pptx(std::string_view bytes);

}  // namespace brisel::formats
