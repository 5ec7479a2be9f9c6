// The web-mode page from BRISEL_STATIC_DIR: the HTML shells with the page's content security policy,
// their assets (long-lived caching for the hashed ones under _app/immutable), and the same fallbacks
// as the page carried in the program (trailing slash, ".html", "/index.html", then index.html).
#pragma once

#include <filesystem>

#include "http/message.hpp"

namespace brisel::http {

// GET and HEAD only; a path that would leave the folder answers 404.
Response serve_static(const std::filesystem::path& root, const Request& request);

}  // namespace brisel::http
