// CSV files: read into a Markdown table, written back with the source's delimiter and line ends.
#pragma once

#include <string>
#include <string_view>

#include "formats/document_format.hpp"
#include "shell/result.hpp"

namespace brisel::formats {

Result<Converted> read_csv(std::string_view bytes);

// `original_bytes` tells the delimiter, the line end and whether the file ended with one.
Result<std::string> write_csv_file(std::string_view markdown, std::string_view original_bytes,
                                   std::string_view encoding);

}  // namespace brisel::formats
