/*
 * Works on update endpoints as text, with libcurl's URL API as the judge of what counts as a URL.
 * The configured endpoints are checked with their placeholders still in them, while a manifest URL
 * is parsed only once they have been replaced. Failures come back as error results that carry the
 * text at fault.
 */
#include "shell/updater/endpoints.hpp"

#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "shell/updater/platform.hpp"

namespace brisel::updater {

namespace {

struct ParsedUrl {
  std::string normal;
  std::string scheme;
};

Result<ParsedUrl> parse(std::string_view text, unsigned int flags) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return error("out of memory");
  std::string owned(text);
  // libcurl takes a C string, so a NUL would cut the text short and only the part before it would
  // be checked.
  if (text.find('\0') != std::string_view::npos)
    return error(fmt::format("invalid URL `{}`: it holds a NUL character", text));
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), flags); rc != CURLUE_OK)
    return error(fmt::format("invalid URL `{}`: {}", text, curl_url_strerror(rc)));
  ParsedUrl out;
  char* part = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &part, 0) == CURLUE_OK) out.normal = part;
  curl_free(part);
  // Cleared so that the second curl_free cannot be handed the first string again.
  part = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) out.scheme = part;
  curl_free(part);
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement is not scanned again by the same
  // call; `from` must not be empty, or the loop would never end.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

}  // namespace

Status check_settings(const UpdaterSettings& settings) {
  for (const auto& endpoint : settings.endpoints) {
    // Unlike parse_url, this accepts schemes libcurl does not support, which leaves the decision
    // to the https check below.
    auto url = parse(endpoint, CURLU_NON_SUPPORT_SCHEME);
    if (!url) return error(url.error());
    if (url->scheme != "https" && !settings.dangerous_insecure_transport_protocol)
      return error("The configured updater endpoint must use a secure protocol like `https`.");
  }
  if (settings.endpoints.empty()) return error("Updater does not have any endpoints set.");
  return {};
}

Result<std::string> parse_url(std::string_view text) {
  auto url = parse(text, 0);
  if (!url) return error(url.error());
  return std::move(url->normal);
}

std::string encode_version(std::string_view version) {
  std::string out;
  for (unsigned char c : version) {
    // For example "1.2.0+5" becomes "1.2.0%2B5". The loop variable is unsigned so that bytes above
    // 127 compare as large values, not negative ones.
    if (c < 0x20 || c >= 0x7f || c == '+')
      out += fmt::format("%{:02X}", c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

Result<std::string> manifest_url(std::string_view endpoint, std::string_view current_version) {
  const std::string version = encode_version(current_version);
  std::string url(endpoint);
  replace_all(url, "%7B%7Bcurrent_version%7D%7D", version);
  replace_all(url, "%7B%7Btarget%7D%7D", kTarget);
  replace_all(url, "%7B%7Barch%7D%7D", kArch);
  replace_all(url, "%7B%7Bbundle_type%7D%7D", kBundleType);
  replace_all(url, "{{current_version}}", version);
  replace_all(url, "{{target}}", kTarget);
  replace_all(url, "{{arch}}", kArch);
  replace_all(url, "{{bundle_type}}", kBundleType);
  return parse_url(url);
}

}  // namespace brisel::updater
