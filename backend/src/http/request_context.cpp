/*
 * Decides whether a request may go on to routing. screen_request checks the Host first, then looks
 * the Origin up in the cross-origin and same-origin lists, and then answers preflights or refuses
 * changes from unlisted origins. A context without an answer lets the request through and carries
 * the matched origin, which add_common_headers later turns into CORS headers.
 */
#include "http/request_context.hpp"

#include "http/text_case.hpp"

namespace brisel::http {

namespace {

const std::string* find_ignoring_case(const std::vector<std::string>& list, std::string_view value) {
  for (const auto& entry : list)
    if (equals_ignoring_case(entry, value)) return &entry;
  return nullptr;
}

bool changes_state(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Counts repeats, which Request::header() hides by returning only the first match.
std::size_t count_header(const Request& request, std::string_view lower_name) {
  std::size_t count = 0;
  for (const auto& header : request.headers)
    if (header.first == lower_name) ++count;
  return count;
}

bool has_header(const Request& request, std::string_view lower_name) { return count_header(request, lower_name) > 0; }

Response preflight_answer(const std::string& origin) {
  Response response = Response::no_content();
  response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  response.set_header("Access-Control-Allow-Headers", "Content-Type");
  response.set_header("Access-Control-Max-Age", "600");
  // A preflight answer needs the allowed origin as well, so it gets a context of its own holding
  // just that origin.
  add_common_headers(response, RequestContext{std::nullopt, origin});
  return response;
}

}  // namespace

RequestContext screen_request(const ContextRules& rules, const Request& request) {
  RequestContext context;
  // Zero Host headers and several are both refused: with two, the check below would see only the
  // first.
  if (count_header(request, "host") != 1) {
    context.answer = Response::error(400, "A request needs one Host header");
    return context;
  }
  std::string_view host = request.header("host");
  const bool public_host = rules.public_site && rules.public_site->is_host(host);
  if (!public_host && !find_ignoring_case(rules.allowed_hosts, host)) {
    context.answer = Response::error(421, "Misdirected Request");
    return context;
  }

  // Presence is tested apart from the value, because header() gives "" both for a missing and for
  // an empty Origin.
  const bool has_origin = has_header(request, "origin");
  std::string_view origin = request.header("origin");
  // The opaque origin "null" (sandboxed frames, file pages) never matches, even when listed.
  const std::string* cors = origin == "null" ? nullptr : find_ignoring_case(rules.cors_origins, origin);
  const bool same = origin != "null" && (find_ignoring_case(rules.same_origins, origin) ||
                                         (rules.public_site && rules.public_site->is_origin(origin)));
  if (cors) context.cors_origin = *cors;

  // Preflights are settled before the method check. An origin listed only as same-origin gets 403
  // here, since only cors_origins grants cross-origin access; an OPTIONS request without these two
  // headers goes on to routing.
  if (request.method == "OPTIONS" && has_origin && has_header(request, "access-control-request-method")) {
    context.answer = cors ? preflight_answer(*cors) : Response::error(403, "Forbidden origin");
    return context;
  }
  // Reading methods pass even from an unlisted origin, but cors_origin stays empty, so the answer
  // carries no CORS headers for it. A request without an Origin header passes too.
  if (changes_state(request.method) && has_origin && !cors && !same) {
    context.answer = Response::error(403, "Forbidden origin");
    return context;
  }
  return context;
}

void add_common_headers(Response& response, const RequestContext& context) {
  response.set_header("X-Content-Type-Options", "nosniff");
  // Answers hold personal data: nothing is kept by caches unless the answer says otherwise (the page).
  bool has_cache_control = false;
  for (const auto& header : response.headers)
    if (equals_ignoring_case(header.first, "cache-control")) has_cache_control = true;
  if (!has_cache_control) response.set_header("Cache-Control", "no-store");
  if (!context.cors_origin.empty()) {
    response.set_header("Access-Control-Allow-Origin", context.cors_origin);
    // The allowed origin differs between requesters, so a cache must not reuse one origin's answer
    // for another.
    response.set_header("Vary", "Origin");
    response.set_header("Access-Control-Expose-Headers", "Content-Disposition");
  }
}

}  // namespace brisel::http
