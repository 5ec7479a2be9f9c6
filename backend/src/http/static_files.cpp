/*
 * Turns a request path into a file under the page folder and answers with it. serve_static splits
 * the path into checked segments and tries its candidate files in order, each through find_file,
 * which resolves links before it tests that the result lies inside the root. A hit goes to
 * answer_with, which sets the headers, loads HTML into the body and hands other types on as a
 * path. A path that matches nothing gets index.html, unless needs_exact_file claims it. No state
 * is kept between requests, so a changed file shows on the next one.
 */
#include "http/static_files.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include "http/page_policy.hpp"
#include "http/request_target.hpp"
#include "http/text_case.hpp"

namespace brisel::http {

namespace fs = std::filesystem;

namespace {

std::string content_type_of(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".xml", "application/xml"},
  }};
  // Lower-cased because the table's keys are, so "LOGO.PNG" still finds ".png". Only the last
  // extension counts: "app.js.map" is looked up as ".map".
  const std::string extension = to_lower_ascii(file.extension().string());
  for (const auto& [known, type] : kTypes)
    if (extension == known) return std::string(type);
  return "application/octet-stream";
}

Response not_found() { return Response::error(404, "Not Found"); }

// Compares whole path components, not text: with the root /srv/page, /srv/page-old differs at the
// last component and is outside. Both paths must be canonical, since ".." would be compared like
// an ordinary name.
bool is_inside(const fs::path& root, const fs::path& path) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

// A segment that could name something outside its folder, or that the file system reads differently.
bool is_unsafe_segment(const std::string& segment) {
  // The length 3 is given because the set ends in a NUL character, which a view made from the bare
  // literal would lose.
  return segment == "." || segment == ".." || segment.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos;
}

// Paths the page's fallback must not answer: the API, and assets (a missing asset is an error, not
// the page's HTML).
bool needs_exact_file(const std::vector<std::string>& segments) {
  if (!segments.empty() && segments.front() == "api") return true;
  if (segments.empty()) return false;
  const fs::path last(segments.back());
  // A missing "logo.png" is an error, while "settings" and "old.html" may fall back to the page.
  return last.has_extension() && to_lower_ascii(last.extension().string()) != ".html";
}

// Outside is kept apart from Missing because it ends the search, where Missing lets the next
// candidate be tried.
enum class Lookup { Found, Missing, Outside };

// The canonical regular file at `root`/`relative`, when it stays inside the root.
std::pair<Lookup, fs::path> find_file(const fs::path& root, const fs::path& relative) {
  std::error_code failure;
  // canonical fails on a path that does not exist, so a missing file ends here. It also follows
  // symbolic links, so a link that leads out of the root is seen by the check below.
  fs::path resolved = fs::canonical(root / relative, failure);
  if (failure) return {Lookup::Missing, {}};
  if (!is_inside(root, resolved)) return {Lookup::Outside, {}};
  // A folder resolves too but counts as missing, so that for "docs" the search goes on to
  // "docs/index.html".
  if (!fs::is_regular_file(resolved, failure)) return {Lookup::Missing, {}};
  return {Lookup::Found, resolved};
}

std::optional<std::string> read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file sets the fail bit on `text`, not the bad bit on `in`, so it gives an empty
  // string and not nullopt.
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

Response answer_with(const fs::path& root, const fs::path& file) {
  Response response;
  const std::string type = content_type_of(file);
  response.set_header("Content-Type", type);
  const std::string relative = file.lexically_relative(root).generic_string();
  // Files under _app/immutable/ carry a content hash in their names: they never change.
  response.set_header("Cache-Control", relative.starts_with("_app/immutable/")
                                           ? "public, max-age=31536000, immutable"
                                           : "no-cache");
  // The policy is computed from the page's own text, so HTML has to be in memory before the
  // headers are complete.
  if (type.starts_with("text/html")) {
    auto html = read_whole(file);
    if (!html) return Response::error(500, "The page file cannot be read");
    response.set_header("Content-Security-Policy", content_security_policy_for(*html));
    response.body = std::move(*html);
  } else {
    response.file = file;
  }
  return response;
}

}  // namespace

Response serve_static(const fs::path& root, const Request& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    Response refused = Response::error(405, "Method Not Allowed");
    refused.set_header("Allow", "GET, HEAD");
    return refused;
  }
  std::vector<std::string> segments;
  for (auto& segment : request.raw_path.empty() ? path_segments(request.path, false)
                                                : path_segments(request.raw_path, true)) {
    // Empty segments from doubled or trailing slashes are dropped, so they do not change which
    // file is found.
    if (segment.empty()) continue;
    if (is_unsafe_segment(segment)) return not_found();
    segments.push_back(std::move(segment));
  }

  std::error_code failure;
  const fs::path canonical_root = fs::canonical(root, failure);
  if (failure) return not_found();

  fs::path relative;
  // Appending a segment that starts with "/" would replace the path built so far; the check above
  // has already refused those.
  for (const auto& segment : segments) relative /= segment;
  std::vector<fs::path> candidates;
  if (segments.empty()) {
    candidates.push_back("index.html");
  } else {
    // For "docs/intro" the order is "docs/intro", "docs/intro.html", then "docs/intro/index.html";
    // the first regular file wins.
    candidates.push_back(relative);
    candidates.push_back(fs::path(relative) += ".html");
    candidates.push_back(relative / "index.html");
  }
  for (const auto& candidate : candidates) {
    auto [lookup, file] = find_file(canonical_root, candidate);
    if (lookup == Lookup::Outside) return not_found();
    if (lookup == Lookup::Found) return answer_with(canonical_root, file);
  }
  if (needs_exact_file(segments)) return not_found();
  // The single-page app routes every other path itself.
  auto [lookup, index] = find_file(canonical_root, "index.html");
  if (lookup != Lookup::Found) return not_found();
  return answer_with(canonical_root, index);
}

}  // namespace brisel::http
