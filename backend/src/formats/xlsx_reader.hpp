// Excel workbooks (.xlsx) as Markdown: each sheet under its name, its used range as a pipe table,
// then its pictures.
#pragma once

#include <string_view>

#include "formats/document_format.hpp"
#include "shell/result.hpp"

namespace brisel::formats {

// Every sheet in workbook order, hidden ones too (marked " (hidden)"): personal data hides there.
// Cells show what the workbook shows (cached results of formulas, dates as ISO dates). A sheet over
// 1,000,000 cells or past column 16,384 is refused; bad input fails with a readable text.
Result<Converted> read_xlsx(std::string_view bytes);

}  // namespace brisel::formats
