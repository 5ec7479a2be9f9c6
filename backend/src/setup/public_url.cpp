/*
 * Takes the address typed for the service apart by hand and reduces it to a scheme and a
 * lower-case host, or names the first problem found. check_public_url cuts the text into scheme,
 * authority and the part after it, checks each piece, and only then compares the result with the
 * certificate mode. The pieces are views into one trimmed local copy, so what is returned is
 * copied out of it. url_problem_text turns a problem into the message for the user.
 */
#include "setup/public_url.hpp"

#include <algorithm>
#include <array>

#include "setup/text_rules.hpp"

namespace brisel::setup {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Browsers read a host whose last label is a number as an IPv4 address ("10.1" is 10.0.0.1).
bool reads_as_ipv4(std::string_view host) {
  // Without a dot the whole host is the last label, so "2130706433" counts as an address too.
  auto dot = host.rfind('.');
  return all_digits(dot == std::string_view::npos ? host : host.substr(dot + 1));
}

UrlVerdict refused(UrlProblem problem) { return UrlVerdict{problem, {}}; }

}  // namespace

// Works character by character from a fixed set, so a host that passes holds no space, quote,
// slash or brace. The bracketed form is for IPv6 literals.
bool is_host_name(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    // The shortest bracketed host let through has four characters, as in "[::]".
    if (host.size() < 4 || host.back() != ']') return false;
    return std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
      return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
    });
  }
  return std::all_of(host.begin(), host.end(), [](char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_';
  });
}

bool is_public_host(std::string_view host) {
  if (host.empty() || host.front() == '[') return false;
  // A name without a dot belongs to a local network, so it cannot get a public certificate.
  if (host.find('.') == std::string_view::npos || reads_as_ipv4(host)) return false;
  const std::string name = lower(host);
  if (name == "localhost") return false;
  // The leading dot makes a suffix match whole labels: "nas.local" is refused,
  // "mylocal.example.org" is not.
  constexpr std::array<std::string_view, 4> kLocalSuffixes = {".localhost", ".local", ".internal", ".home.arpa"};
  return std::none_of(kLocalSuffixes.begin(), kLocalSuffixes.end(),
                      [&](std::string_view suffix) { return ends_with(name, suffix); });
}

UrlVerdict check_public_url(std::string_view url, TlsMode mode) {
  const std::string text = trim(url);
  const std::string head = lower(std::string_view(text).substr(0, 8));
  std::string scheme;
  if (head.rfind("https://", 0) == 0) scheme = "https";
  else if (head.rfind("http://", 0) == 0) scheme = "http";
  else return refused(UrlProblem::Invalid);

  std::string_view rest = std::string_view(text).substr(scheme.size() + 3);
  // A backslash ends the authority as "/" does: browsers read it so in http(s) addresses.
  const auto authority_end = rest.find_first_of("/?#\\");
  std::string_view authority = rest.substr(0, authority_end);
  // Keeps the delimiter at its front, so the code below can tell a path from a query or fragment.
  std::string_view after = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

  // Credentials in the address have no place in a sign-in link.
  if (authority.find('@') != std::string_view::npos) return refused(UrlProblem::Invalid);
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 literal has colons of its own, so its port is looked for after the closing bracket:
  // "[::1]:443" splits into "[::1]" and "443".
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return refused(UrlProblem::Invalid);
    host = authority.substr(0, close + 1);
    std::string_view tail = authority.substr(close + 1);
    if (!tail.empty() && tail.front() != ':') return refused(UrlProblem::Invalid);
    if (!tail.empty()) port = tail.substr(1);
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (!is_host_name(host)) return refused(UrlProblem::Invalid);
  // The digit and length tests come before stoul, which would otherwise throw on letters or on a
  // number too large. An empty port, as in "host:", is accepted as none.
  if (!port.empty() && (!all_digits(port) || port.size() > 5 || std::stoul(std::string(port)) > 65535))
    return refused(UrlProblem::Invalid);

  // The scheme's own port is no port at all (browsers drop it); any other is one.
  if (!port.empty()) {
    // Compared as a number, so "0443" is the same port as "443".
    const unsigned long number = std::stoul(std::string(port));
    if (number != (scheme == "https" ? 443ul : 80ul)) return refused(UrlProblem::Port);
  }

  const auto query_at = after.find_first_of("?#");
  // When there is no query or fragment, query_at is npos and the whole remainder is the path.
  std::string_view path = after.substr(0, query_at);
  if (!path.empty() && path != "/" && path != "\\") return refused(UrlProblem::Path);
  if (query_at != std::string_view::npos) {
    std::string_view tail = after.substr(query_at);
    // "?" or "#" with nothing after is no query nor fragment, as browsers read it.
    const auto fragment_at = tail.find('#');
    // The query starts at index 1, so its length is the position of "#" less one: in "?a#b" that
    // position is 2 and the query is "a". A tail that starts with "#" has no query, and a later
    // "?" belongs to the fragment.
    std::string_view query = tail.front() == '?' ? tail.substr(1, fragment_at == std::string_view::npos ? std::string_view::npos : fragment_at - 1)
                                                 : std::string_view{};
    std::string_view fragment = fragment_at == std::string_view::npos ? std::string_view{} : tail.substr(fragment_at + 1);
    if (!query.empty() || !fragment.empty()) return refused(UrlProblem::Path);
  }

  // Refuses both mismatches: http with a certificate mode, and https without one.
  if ((mode == TlsMode::None) != (scheme == "http")) return refused(UrlProblem::Scheme);
  // Only Acme needs a public name; the other modes accept IP addresses and local names.
  if (mode == TlsMode::Acme && !is_public_host(host)) return refused(UrlProblem::NotPublic);
  return UrlVerdict{std::nullopt, PublicAddress{scheme, lower(host)}};
}

// The mode matters for the Scheme problem alone, where it tells which prefix was expected.
std::string url_problem_text(UrlProblem problem, TlsMode mode) {
  switch (problem) {
    case UrlProblem::Invalid:
      return "frontend_url: the URL must start with http:// or https:// and name a host (in ASCII letters)";
    case UrlProblem::Port:
      return "frontend_url: leave out the port; Brisel is served on the standard port (443 for https, 80 for http)";
    case UrlProblem::Path:
      return "frontend_url: give the address alone, without a path, query or fragment";
    case UrlProblem::Scheme:
      return mode == TlsMode::None ? "frontend_url: without a certificate, the URL must start with http://"
                                   : "frontend_url: with a certificate, the URL must start with https://";
    case UrlProblem::NotPublic:
      return "frontend_url: an automatic public certificate needs a public domain name, not an IP address or a local name";
  }
  // Reached only by a value outside the cases above; it keeps the function from ending without a
  // return.
  return "frontend_url: invalid";
}

}  // namespace brisel::setup
