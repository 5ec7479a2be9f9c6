// The checks every request passes before routing: the Host header must name this service (DNS
// rebinding), a state-changing request must come from an allowed origin (CSRF), and origins allowed
// cross-origin get their CORS headers and preflight answers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/message.hpp"
#include "http/public_site.hpp"

namespace brisel::http {

struct ContextRules {
  std::vector<std::string> allowed_hosts;
  std::vector<std::string> cors_origins;
  std::vector<std::string> same_origins;
  // The public address once set up: its Host and Origin are the service's own too.
  std::shared_ptr<const PublicSite> public_site;
};

struct RequestContext {
  // An answer given at once instead of routing: a refusal or a preflight answer.
  std::optional<Response> answer;
  // The allowed origin the answer's CORS headers name ("" for none), as written in the rules.
  std::string cors_origin;
};

RequestContext screen_request(const ContextRules& rules, const Request& request);

// The headers every answer carries, and the CORS headers for an allowed origin.
void add_common_headers(Response& response, const RequestContext& context);

}  // namespace brisel::http
