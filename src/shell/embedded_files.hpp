// The page files carried inside the program, Brotli-compressed under their absolute paths, and how
// the shell answers a request for one of them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace brisel {

struct EmbeddedFile {
  std::string_view path;  // "/index.html"
  const unsigned char* brotli;
  std::size_t compressed_size;
  std::size_t size;
};

struct EmbeddedAnswer {
  std::string path;  // the file that answers
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  // on HTML answers
};

// The files of the page build (generated at build time; none when no page was built).
std::span<const EmbeddedFile> embedded_files();

// One trailing "/" dropped; "" is "index.html"; then the path, path + ".html", path + "/index.html",
// and "index.html" last. HTML answers carry `csp` with the file's own inline scripts allowed by hash.
Result<EmbeddedAnswer> serve_embedded(std::span<const EmbeddedFile> files, std::string_view request_path,
                                      std::string_view csp);

std::string content_type_for(std::string_view path);

// `csp` with a 'sha256-…' source in script-src for every inline script of `html`.
std::string csp_for_html(std::string_view csp, std::string_view html);

}  // namespace brisel
