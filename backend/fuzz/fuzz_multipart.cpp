// multipart/form-data reader: the input is a Content-Type line, "\n", then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/multipart.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string_view content_type = input.substr(0, newline);
  std::string_view body = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
  auto parts = brisel::http::parse_multipart(content_type, body);
  if (!parts) return 0;
  for (const auto& part : *parts) {
    // Every part's data is a view into the body.
    if (part.data.data() < body.data() || part.data.data() + part.data.size() > body.data() + body.size())
      std::abort();
  }
  return 0;
}
