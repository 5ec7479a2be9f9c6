// Writing large JSON answers straight into one reserved string: a document's content has tens of
// thousands of spans, and building a tree of them first costs more than the work itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brisel::api {

// Appends `text` as a JSON string (quotes included). Bytes that are not valid UTF-8 become U+FFFD, so
// the answer is always valid JSON.
void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, std::uint64_t value);

}  // namespace brisel::api
