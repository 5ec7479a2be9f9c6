// Routes by method and path pattern ("/api/sessions/{id}/documents"); an unknown path answers 404
// and a known path with another method 405 (with Allow).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/message.hpp"

namespace brisel::http {

using Handler = std::function<Response(Request&)>;
// Runs before any route's handler, once the headers are in and before the body is read: an answer
// refuses the request (the body is never read), none lets it through.
using Guard = std::function<std::optional<Response>(Request&)>;

struct RouteOptions {
  std::size_t max_body = 1 << 20;  // larger bodies are refused with 413 before they are read
};

class Router {
 public:
  void add(std::string method, std::string pattern, Handler handler, RouteOptions options = {});
  // Answers paths no route claims (the static page); without it they get 404.
  void set_fallback(Handler handler);
  // Not for the fallback: the page's files are for everyone.
  void set_guard(Guard guard);
  const Guard* guard() const;

  struct Match {
    const Handler* handler = nullptr;        // null: no route
    RouteOptions options;
    std::vector<std::string> allowed;        // methods of the path when the method did not match
  };
  // Fills request.params on a match.
  Match match(Request& request) const;
  const Handler* fallback() const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;  // "{name}" captures one segment
    Handler handler;
    RouteOptions options;
  };
  std::vector<Route> routes_;
  Handler fallback_;
  Guard guard_;
};

}  // namespace brisel::http
