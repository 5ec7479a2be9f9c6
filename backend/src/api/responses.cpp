/*
 * Reads JSON request bodies, turns stored records into JSON and builds the common error answers.
 * The two readers return failures as texts that begin with "body" or the member's name and leave
 * the status to the caller, while the answer builders fix the status themselves.
 */
#include "api/responses.hpp"

#include <fmt/format.h>

#include "shell/log.hpp"

namespace brisel::api {

Result<nlohmann::json> json_object(const http::Request& request) {
  // With exceptions switched off, malformed input yields a discarded value, which the next line
  // turns into an error.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded()) return brisel::error("body: not valid JSON");
  if (!body.is_object()) return brisel::error("body: a JSON object is expected");
  return body;
}

Result<std::string> string_member(const nlohmann::json& body, std::string_view name) {
  auto it = body.find(name);
  // An explicit null counts as absent. An empty string passes, so a caller that needs content must
  // check for it.
  if (it == body.end() || it->is_null()) return brisel::error(fmt::format("{}: a value is required", name));
  if (!it->is_string()) return brisel::error(fmt::format("{}: a text is expected", name));
  return it->get<std::string>();
}

http::Response unprocessable(std::string_view detail) { return http::Response::error(422, detail); }

http::Response not_found(std::string_view what) { return http::Response::error(404, fmt::format("{} not found", what)); }

http::Response internal_error(std::string_view cause) {
  log::error("brisel_server::api", "{}", cause);
  return http::Response::error(500, "Internal Server Error");
}

nlohmann::json session_json(const store::SessionRecord& session) {
  // The prefixes are stored as JSON text. Text that does not parse, or is not an object, becomes
  // {}, so clients get an object in every case.
  auto prefixes = nlohmann::json::parse(session.pseudonym_prefixes, nullptr, false);
  if (!prefixes.is_object()) prefixes = nlohmann::json::object();
  return {{"id", session.id},
          {"name", session.name},
          {"document_count", session.document_count},
          {"pseudonym_prefixes", prefixes},
          {"created_at", session.created_at}};
}

nlohmann::json document_json(const store::DocumentRecord& document) {
  return {{"id", document.id},
          {"session_id", document.session_id},
          {"filename", document.filename},
          {"status", document.status},
          {"error_message", document.error_message ? nlohmann::json(*document.error_message) : nlohmann::json(nullptr)},
          {"created_at", document.created_at}};
}

std::string content_disposition(std::string_view filename) {
  std::string fallback;
  std::string encoded;
  // Works byte by byte, unsigned so that UTF-8 bytes compare as 0x80 and above. "é a.pdf" gives
  // the fallback "__ a.pdf" and the encoded "%C3%A9%20a.pdf". Quotes, backslashes and control
  // characters become "_" in the fallback, since they could end the quoted value or the header
  // line.
  for (unsigned char c : filename) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    fallback += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '/' && c != ';') ? static_cast<char>(c) : '_';
    encoded += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return fmt::format("attachment; filename=\"{}\"; filename*=UTF-8''{}", fallback, encoded);
}

}  // namespace brisel::api
