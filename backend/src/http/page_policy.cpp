/*
 * Builds a content security policy from an HTML text: inline_scripts finds the script bodies,
 * script_hash_source hashes each one, and the results join 'self' in script-src. The policy fits
 * only the exact bytes it was built from, so it must be built again when the HTML changes.
 */
#include "http/page_policy.hpp"

#include <sodium.h>

#include <array>

#include "http/text_case.hpp"

namespace brisel::http {

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  // Tags are searched in the folded copy, but its offsets are applied to html, so folding must not
  // change the length.
  const std::string folded = to_lower_ascii(html);
  std::size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    std::size_t tag_end = folded.find('>', at);
    if (tag_end == std::string::npos) break;
    std::size_t close = folded.find("</script", tag_end);
    if (close == std::string::npos) break;
    std::string_view tag(folded.data() + at, tag_end - at);
    const bool has_src = tag.find(" src=") != std::string_view::npos || tag.find("\tsrc=") != std::string_view::npos ||
                         tag.find("\nsrc=") != std::string_view::npos;
    // Cut from the original text, since the hash must cover the script's own case and whitespace.
    // The views are valid only as long as the caller's html.
    if (!has_src) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    at = close;
  }
  return scripts;
}

std::string script_hash_source(std::string_view script) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(script.data()), script.size());
  // The length includes the closing NUL that the std::string below relies on: 32 digest bytes give
  // 44 characters plus the NUL, 45 in all.
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> text{};
  sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(text.data()) + "'";
}

std::string content_security_policy_for(std::string_view html) {
  std::string script_sources = "'self'";
  for (auto script : inline_scripts(html)) script_sources += " " + script_hash_source(script);
  return "default-src 'self'; script-src " + script_sources +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; connect-src 'self'; font-src 'self'; "
         "object-src 'none'; base-uri 'self'; frame-ancestors 'none'; form-action 'self'";
}

}  // namespace brisel::http
