// multipart/form-data bodies (RFC 7578): the parts in order, each with its field name, file name
// (data, never a path) and bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace brisel::http {

struct Part {
  std::string name;
  std::string filename;      // as sent (filename* preferred), "" for a plain field
  std::string content_type;
  std::string_view data;     // a view into the body
};

// `content_type` is the request's Content-Type header (with its boundary).
Result<std::vector<Part>> parse_multipart(std::string_view content_type, std::string_view body);

}  // namespace brisel::http
