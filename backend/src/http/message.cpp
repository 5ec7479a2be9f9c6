/*
 * Reads headers and route captures from a request and builds the common answers; the two error
 * builders wrap their detail and pass it to json(), which sets the body and the type.
 */
#include "http/message.hpp"

#include "http/text_case.hpp"

namespace brisel::http {

std::string_view Request::header(std::string_view lower_name) const {
  // The comparison is exact, so both the stored names and the argument must already be lower-case.
  // The view returned points into this request's headers.
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return {};
}

const std::string* Request::param(const std::string& name) const {
  auto found = params.find(name);
  return found == params.end() ? nullptr : &found->second;
}

void Response::set_header(std::string name, std::string value) {
  // The first entry with this name in any case is overwritten and keeps its spelling, so setting
  // "content-type" and then "Content-Type" leaves one header.
  for (auto& [existing, existing_value] : headers)
    if (equals_ignoring_case(existing, name)) {
      existing_value = std::move(value);
      return;
    }
  headers.emplace_back(std::move(name), std::move(value));
}

Response Response::json(unsigned status, const nlohmann::json& value) {
  Response response;
  response.status = status;
  // Replacement characters instead of an exception for text that is not UTF-8.
  response.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  response.set_header("Content-Type", "application/json");
  return response;
}

Response Response::no_content() {
  Response response;
  response.status = 204;
  return response;
}

Response Response::error(unsigned status, std::string_view detail) {
  return json(status, {{"detail", std::string(detail)}});
}

Response Response::error_object(unsigned status, const nlohmann::json& detail) {
  return json(status, {{"detail", detail}});
}

}  // namespace brisel::http
