// Changing the values of a CSV text in place: every field's value goes through a function, and what
// it leaves alike stays byte for byte as it was (quoting, blank lines, line ends), so that the file
// given back differs from the one received only where a value changed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace brisel::formats {

// Fields are read as parse_csv reads them. A changed value is quoted when it was quoted before or
// when it now holds the delimiter, a quote or a line break.
std::string rewrite_csv_fields(std::string_view text, char delimiter,
                               const std::function<std::string(std::string_view)>& change);

}  // namespace brisel::formats
