// The content security policy of the page's HTML files: the page's start script is inline, so each
// inline <script> of a file is allowed by its SHA-256 hash and nothing else inline runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brisel::http {

// The bodies of the <script> elements without a src attribute, in order.
std::vector<std::string_view> inline_scripts(std::string_view html);

// "'sha256-<Base64 of the SHA-256 of script>'"
std::string script_hash_source(std::string_view script);

std::string content_security_policy_for(std::string_view html);

}  // namespace brisel::http
