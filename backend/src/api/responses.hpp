// Answers shared by the handlers: JSON bodies read with errors that name the member, the records as
// JSON, and the common failures.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/message.hpp"
#include "shell/result.hpp"
#include "store/records.hpp"

namespace brisel::api {

// The request body as a JSON object; the failure text is ready for a 422 answer.
Result<nlohmann::json> json_object(const http::Request& request);
// A required string member ("name: a text is required").
Result<std::string> string_member(const nlohmann::json& body, std::string_view name);

http::Response unprocessable(std::string_view detail);
http::Response not_found(std::string_view what);
// Logs the cause; the client learns nothing of the inside.
http::Response internal_error(std::string_view cause);

nlohmann::json session_json(const store::SessionRecord& session);
nlohmann::json document_json(const store::DocumentRecord& document);

// Content-Disposition for a download: an ASCII fallback and the UTF-8 name (RFC 6266, RFC 5987).
std::string content_disposition(std::string_view filename);

}  // namespace brisel::api
