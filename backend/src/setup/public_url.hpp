// The public address users open, checked as the setup screen checks it: http(s), a host, no port, no
// path, query or fragment, the scheme that matches the certificate mode, and a public name when a
// public authority is to issue the certificate.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "setup/setup_values.hpp"

namespace brisel::setup {

enum class UrlProblem { Invalid, Port, Path, Scheme, NotPublic };

struct UrlVerdict {
  std::optional<UrlProblem> problem;  // the first one found
  PublicAddress address;              // set when there is no problem
};

UrlVerdict check_public_url(std::string_view url, TlsMode mode);

// The refusal's text, for the answer.
std::string url_problem_text(UrlProblem problem, TlsMode mode);

// Not an IP literal, a dotted name, not localhost nor a name of a local network.
bool is_public_host(std::string_view host);

// Letters, digits, ".", "-" and "_", or an IPv6 literal in brackets: nothing that could end a URL's
// authority or a configuration token.
bool is_host_name(std::string_view host);

}  // namespace brisel::setup
