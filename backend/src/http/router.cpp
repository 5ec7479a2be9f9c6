/*
 * Finds the handler for a request by trying the routes in the order they were added; the first one
 * that fits both path and method wins. Patterns are split once, in add(), and the request path is
 * split by the same function, so the two compare segment by segment. A successful match stores the
 * captures in the request and returns a pointer into the router, so routes must not be added while
 * that pointer is in use.
 */
#include "http/router.hpp"

#include <algorithm>

#include "http/request_target.hpp"

namespace brisel::http {

namespace {

bool is_capture(const std::string& segment) {
  return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

// Fills `captures` when every segment matches; a capture takes one non-empty segment.
bool path_matches(const std::vector<std::string>& pattern, const std::vector<std::string>& segments,
                  std::map<std::string, std::string>& captures) {
  // A capture cannot span a "/", so the number of segments must agree.
  if (pattern.size() != segments.size()) return false;
  std::map<std::string, std::string> found;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (is_capture(pattern[i])) {
      if (segments[i].empty()) return false;
      // For "{id}" the size is 4, and substr(1, 2) gives the key "id".
      found[pattern[i].substr(1, pattern[i].size() - 2)] = segments[i];
    } else if (pattern[i] != segments[i]) {
      return false;
    }
  }
  captures = std::move(found);
  return true;
}

// HEAD is answered by the GET route, without the body.
bool method_matches(const std::string& route_method, const std::string& method) {
  return route_method == method || (route_method == "GET" && method == "HEAD");
}

}  // namespace

void Router::add(std::string method, std::string pattern, Handler handler, RouteOptions options) {
  routes_.push_back(Route{std::move(method), path_segments(pattern, false), std::move(handler), options});
}

void Router::set_fallback(Handler handler) { fallback_ = std::move(handler); }

// An unset function becomes null, so callers can test the pointer before calling.
const Handler* Router::fallback() const { return fallback_ ? &fallback_ : nullptr; }

void Router::set_guard(Guard guard) { guard_ = std::move(guard); }

const Guard* Router::guard() const { return guard_ ? &guard_ : nullptr; }

Router::Match Router::match(Request& request) const {
  // raw_path is split before decoding; a path set by hand counts as decoded already and must not
  // be decoded twice.
  const auto segments = request.raw_path.empty() ? path_segments(request.path, false)
                                                 : path_segments(request.raw_path, true);
  Match result;
  for (const auto& route : routes_) {
    std::map<std::string, std::string> captures;
    if (!path_matches(route.segments, segments, captures)) continue;
    if (method_matches(route.method, request.method)) {
      request.params = std::move(captures);
      result.handler = &route.handler;
      result.options = route.options;
      // Earlier routes may have matched the path with another method and left entries here.
      result.allowed.clear();
      return result;
    }
    // Several patterns can match one path with the same method, so each method is listed once.
    auto add_allowed = [&](const std::string& method) {
      if (std::find(result.allowed.begin(), result.allowed.end(), method) == result.allowed.end())
        result.allowed.push_back(method);
    };
    add_allowed(route.method);
    if (route.method == "GET") add_allowed("HEAD");
  }
  // Without a handler, an empty `allowed` means no route has this path; otherwise the path exists
  // for the methods listed.
  return result;
}

}  // namespace brisel::http
