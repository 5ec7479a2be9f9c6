/*
 * Cuts a multipart body into parts by searching for the boundary named in the Content-Type.
 * parse_multipart moves one position through the body: after_delimiter tells whether a part begins
 * or the body closes, read_part_headers fills in the part's names and type, and the next delimiter
 * marks the end of its data. Part data is a view, so the body must outlive the parts. The first
 * error ends the parse, and the parts read until then are dropped.
 */
#include "http/multipart.hpp"

#include "http/header_parameters.hpp"
#include "http/text_case.hpp"

namespace brisel::http {

namespace {

constexpr std::string_view kCrlf = "\r\n";

Result<std::string> boundary_of(std::string_view content_type) {
  auto parsed = parse_parameterized(content_type);
  if (!parsed) return error("the Content-Type cannot be read: " + parsed.error());
  if (parsed->value != "multipart/form-data")
    return error("the body is not multipart/form-data (Content-Type: " + std::string(content_type) + ")");
  const std::string* boundary = parsed->parameter("boundary");
  if (!boundary || boundary->empty()) return error("the multipart Content-Type has no boundary");
  if (boundary->size() > 70) return error("the multipart boundary is longer than 70 characters");
  return *boundary;
}

// After "--boundary": "--" closes the body; otherwise optional spaces and CRLF start a part.
// Returns the position of the part's first byte, or npos for the close delimiter.
Result<std::size_t> after_delimiter(std::string_view body, std::size_t at) {
  // `at` is the position just past a delimiter that was found, so it is at most body.size() and
  // substr cannot throw.
  if (body.substr(at, 2) == "--") return std::string_view::npos;
  while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
  if (at >= body.size()) return error("the multipart body has no final boundary");
  if (body.substr(at, 2) != kCrlf) return error("a multipart boundary line has text after the boundary");
  return at + 2;
}

Status read_part_headers(std::string_view block, Part& part) {
  bool has_disposition = false;
  std::string filename_star;
  bool has_filename_star = false;
  std::vector<std::pair<std::string, std::string>> headers;
  while (!block.empty()) {
    // Without a further CRLF, `end` is npos: the rest of the block is the last line, and the loop
    // ends after it.
    auto end = block.find(kCrlf);
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // A folded line continues the header above it.
      if (headers.empty()) return error("a multipart part header starts with a continuation line");
      // The fold becomes one space: "a: b", CRLF, "  c" is stored as "b c".
      headers.back().second += " ";
      headers.back().second += trim_spaces(line);
      continue;
    }
    auto colon = line.find(':');
    // A colon in first place would mean an empty header name, which is refused. The error quotes
    // at most 80 characters of the line.
    if (colon == std::string_view::npos || colon == 0)
      return error("a multipart part header is malformed: " + std::string(line.substr(0, 80)));
    headers.emplace_back(to_lower_ascii(line.substr(0, colon)), std::string(trim_spaces(line.substr(colon + 1))));
  }
  // Values are read only after all lines are joined, because a continuation line can still extend
  // a Content-Disposition.
  for (const auto& [name, value] : headers) {
    if (name == "content-type") {
      part.content_type = value;
    } else if (name == "content-disposition") {
      auto disposition = parse_parameterized(value);
      if (!disposition) return error("a multipart Content-Disposition cannot be read: " + disposition.error());
      if (disposition->value != "form-data")
        return error("a multipart part is not form-data: " + disposition->value);
      has_disposition = true;
      if (const auto* name_value = disposition->parameter("name")) part.name = *name_value;
      if (const auto* filename = disposition->parameter("filename")) part.filename = *filename;
      if (const auto* extended = disposition->parameter("filename*")) {
        // A filename* that cannot be decoded is not an error; the plain filename then stays in
        // use.
        if (auto decoded = decode_ext_value(*extended)) {
          filename_star = std::move(*decoded);
          has_filename_star = true;
        }
      }
    }
  }
  // A part without headers arrives here with an empty block and is refused by this check.
  if (!has_disposition) return error("a multipart part has no Content-Disposition");
  // Applied after the loop, so a decoded filename* wins wherever it stood among the parameters.
  if (has_filename_star) part.filename = std::move(filename_star);
  return {};
}

}  // namespace

Result<std::vector<Part>> parse_multipart(std::string_view content_type, std::string_view body) {
  auto boundary = boundary_of(content_type);
  if (!boundary) return error(boundary.error());
  const std::string dash_boundary = "--" + boundary.value();
  // The CRLF belongs to the delimiter, so the line break before a boundary is not counted as part
  // data.
  const std::string delimiter = "\r\n" + dash_boundary;

  // The first delimiter may open the body; anything before it (a preamble) is ignored.
  std::size_t found = body.substr(0, dash_boundary.size()) == dash_boundary ? 0 : body.find(delimiter);
  if (found == std::string_view::npos) return error("the multipart body has no boundary");
  std::size_t delimiter_end = found + (found == 0 ? dash_boundary.size() : delimiter.size());

  std::vector<Part> parts;
  while (true) {
    auto part_start = after_delimiter(body, delimiter_end);
    if (!part_start) return error(part_start.error());
    if (part_start.value() == std::string_view::npos) return parts;

    std::size_t at = part_start.value();
    std::size_t data_start;
    std::string_view header_block;
    // The blank line follows the boundary line at once. Searching for CRLF CRLF here could run on
    // into the data and take it for headers.
    if (body.substr(at, 2) == kCrlf) {
      data_start = at + 2;  // a part without headers
    } else {
      auto headers_end = body.find("\r\n\r\n", at);
      if (headers_end == std::string_view::npos) return error("a multipart part's headers do not end");
      header_block = body.substr(at, headers_end - at);
      // If a part lacks its blank line, the search above finds one in a later part; a boundary
      // inside the block reveals that.
      if (header_block.find(dash_boundary) != std::string_view::npos)
        return error("a multipart part's headers do not end before the next boundary");
      data_start = headers_end + 4;
    }
    // The data ends before the CRLF that precedes the next delimiter.
    auto data_end = body.find(delimiter, data_start);
    // With no data, the CRLF of the blank line is also the start of the next delimiter, which the
    // search from data_start misses. For "X: y", CRLF CRLF, "--b", the headers end at 4 and
    // data_start is 8, but the delimiter starts at 6. This must override the search result, which
    // may be a later part's delimiter.
    if (data_start >= 2 && body.substr(data_start - 2, delimiter.size()) == delimiter) data_end = data_start - 2;
    if (data_end == std::string_view::npos) return error("the multipart body has no final boundary");

    Part part;
    if (auto read = read_part_headers(header_block, part); !read) return error(read.error());
    // A part closed right after its headers has empty data, still placed in the body.
    part.data = body.substr(data_start, data_end < data_start ? 0 : data_end - data_start);
    parts.push_back(std::move(part));
    // The boundary is not empty, so the delimiter has at least 5 bytes. Even when data_end is
    // data_start - 2, the position moves at least 3 bytes past data_start, and the loop makes
    // progress.
    delimiter_end = data_end + delimiter.size();
  }
}

}  // namespace brisel::http
