// The configured manifest URLs: the checks made when the updater is built, and the URL asked for.
#pragma once

#include <string>
#include <string_view>

#include "shell/config.hpp"
#include "shell/result.hpp"

namespace brisel::updater {

// Every endpoint is a URL and uses https (unless insecure transport is allowed), and there is at
// least one endpoint.
Status check_settings(const UpdaterSettings& settings);

// The text as a URL, in its normal form; the error names the text and what is wrong with it.
Result<std::string> parse_url(std::string_view text);

// The version as it is put in a URL: control characters, DEL, bytes above 127 and "+" are
// percent-encoded; everything else stays.
std::string encode_version(std::string_view version);

// The endpoint with its placeholders filled in, both as written ("{{target}}") and percent-encoded
// ("%7B%7Btarget%7D%7D"): current_version, target, arch and bundle_type.
Result<std::string> manifest_url(std::string_view endpoint, std::string_view current_version);

}  // namespace brisel::updater
