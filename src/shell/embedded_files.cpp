/*
 * Answers page requests from the compressed files built into the program. A request path is turned
 * into a file name and tried in several spellings, the file found is decompressed whole, and its
 * content type is taken from its extension. For HTML the inline scripts are then hashed and the
 * hashes added to the content security policy, so that the page's own scripts may run under it.
 * Nothing is cached: each request searches and decompresses again.
 */
#include "shell/embedded_files.hpp"

#include <brotli/decode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace brisel {

namespace {

// Stored paths begin with "/" and the wanted one does not: "/index.html" (11 characters) matches
// "index.html" (10). Comparing sizes first also rules out an empty stored path, on which substr(1)
// would throw.
const EmbeddedFile* find(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const auto& file : files)
    if (file.path.size() == path.size() + 1 && file.path.substr(1) == path) return &file;
  return nullptr;
}

// The buffer has exactly the recorded size, so longer output makes the decoder fail, and the
// comparison of decoded with file.size catches shorter output.
Result<std::string> decompress(const EmbeddedFile& file) {
  std::string body(file.size, '\0');
  size_t decoded = body.size();
  auto* out = reinterpret_cast<uint8_t*>(body.data());
  if (BrotliDecoderDecompress(file.compressed_size, file.brotli, &decoded, out) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != file.size)
    return error(fmt::format("embedded file {} is damaged", file.path));
  return body;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The bodies of <script> elements that have no src attribute.
std::vector<std::string_view> inline_scripts(std::string_view html) {
  // The views point into the caller's html, which must outlive them.
  std::vector<std::string_view> scripts;
  // Tags are searched in a lower-case copy of equal length, so its offsets also hold in html; the
  // bodies are cut from html itself because a hash must cover the unchanged text.
  const std::string folded = lower(html);
  size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    size_t tag_end = folded.find('>', at);
    if (tag_end == std::string::npos) break;
    size_t close = folded.find("</script", tag_end);
    if (close == std::string::npos) break;
    std::string_view tag(folded.data() + at, tag_end - at);
    bool has_src = tag.find(" src=") != std::string_view::npos || tag.find("\tsrc=") != std::string_view::npos ||
                   tag.find("\nsrc=") != std::string_view::npos;
    // For "<script>a()</script>" tag_end is 7 and close is 11, which gives 3 characters from
    // position 8: "a()".
    if (!has_src) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    at = close;
  }
  return scripts;
}

std::string sha256_source(std::string_view script) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(script.data()), script.size());
  // The 32 digest bytes become 44 base64 characters; the array's length includes the closing zero
  // that lets format read it as a C string.
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> text{};
  sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return fmt::format("'sha256-{}'", text.data());
}

}  // namespace

std::span<const EmbeddedFile> embedded_files_of_build();  // generated

std::span<const EmbeddedFile> embedded_files() { return embedded_files_of_build(); }

std::string content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
      {".map", "application/json"},
  }};
  // Lower case lets "LOGO.PNG" match. The table's order does not matter: the extensions include
  // their dot, so no entry is the ending of another.
  const std::string name = lower(path);
  for (const auto& [extension, type] : kTypes)
    if (name.size() >= extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
      return std::string(type);
  return "application/octet-stream";
}

std::string csp_for_html(std::string_view csp, std::string_view html) {
  std::string hashes;
  for (auto script : inline_scripts(html)) hashes += " " + sha256_source(script);
  if (hashes.empty()) return std::string(csp);
  std::string policy(csp);
  auto directive = policy.find("script-src");
  // A script-src directive replaces default-src for scripts, so 'self' is named to keep the page's
  // own script files allowed.
  if (directive == std::string::npos) return policy + "; script-src 'self'" + hashes;
  auto end = policy.find(';', directive);
  // Each hash starts with a space, so the text fits straight behind the last source: in
  // "script-src 'self'; img-src *" it goes in at position 17, before the semicolon.
  policy.insert(end == std::string::npos ? policy.size() : end, hashes);
  return policy;
}

Result<EmbeddedAnswer> serve_embedded(std::span<const EmbeddedFile> files, std::string_view request_path,
                                      std::string_view csp) {
  std::string_view path = request_path;
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // "/about/" has become "/about" and gives "about"; "/" has become empty and gives "index.html".
  std::string wanted = path.empty() ? "index.html" : std::string(path.substr(path.front() == '/' ? 1 : 0));
  const EmbeddedFile* file = find(files, wanted);
  if (!file) file = find(files, wanted + ".html");
  if (!file) file = find(files, wanted + "/index.html");
  // An unknown path gets the start page and not an error, so the call fails here only when
  // index.html is absent too.
  if (!file) file = find(files, "index.html");
  if (!file) return error(fmt::format("no page file for {}", request_path));
  auto body = decompress(*file);
  if (!body) return error(body.error());
  // Path and type come from the file found, not from the request: "/about" answered by about.html
  // is text/html.
  EmbeddedAnswer answer{std::string(file->path), content_type_for(file->path), std::move(body.value()), std::nullopt};
  if (answer.content_type == "text/html") answer.content_security_policy = csp_for_html(csp, answer.body);
  return answer;
}

}  // namespace brisel
