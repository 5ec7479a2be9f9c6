/*
 * Turns request parts and store results into either a usable value or an answer to send at once.
 * Both lookups report a failed read as 500 and an absent record as 404, but signal success
 * differently: session_missing returns nothing, document_session the session id.
 * entity_type_member returns an error text instead and leaves the status to its caller.
 */
#include "api/review.hpp"

#include <charconv>

#include <fmt/format.h>

#include "detect/analyzer.hpp"
#include "store/documents.hpp"
#include "store/sessions.hpp"

namespace brisel::api {

nlohmann::json mapping_json(const store::EntityRow& row) {
  return {{"id", row.id},
          {"entity_type", row.entity_type},
          {"original_text", row.original_text},
          {"pseudonym", row.pseudonym},
          {"is_deanonymized", row.is_deanonymized},
          {"is_manual", row.is_manual}};
}

http::Response refusal_answer(const store::Refusal& refusal) {
  // A plain text and a structured detail go through different builders, so an object reaches the
  // client as an object.
  if (refusal.detail.is_string()) return http::Response::error(refusal.status, refusal.detail.get<std::string>());
  return http::Response::error_object(refusal.status, refusal.detail);
}

Result<std::optional<std::string>> entity_type_member(const nlohmann::json& body, std::string_view name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return brisel::error(fmt::format("{}: an entity type or null is expected", name));
  if (!detect::is_entity_type(it->get<std::string>()))
    return brisel::error(fmt::format("{}: unknown entity type \"{}\"", name, it->get<std::string>()));
  return std::optional<std::string>(it->get<std::string>());
}

std::string classify(App& app, std::string_view text) {
  // The analyzer can be null; the default type then stands in and the request goes on.
  const detect::Analyzer* analyzer = app.pipeline.analyzer();
  return analyzer ? analyzer->classify(text) : std::string("PERSONNE");
}

std::optional<http::Response> session_missing(store::Connection& db, const std::string& session_id) {
  auto session = store::find_session(db, session_id);
  if (!session) return internal_error(session.error());
  if (!*session) return not_found("Session");
  return std::nullopt;
}

std::variant<std::string, http::Response> document_session(store::Connection& db, const std::string& document_id) {
  auto document = store::find_document(db, document_id);
  if (!document) return internal_error(document.error());
  if (!*document) return not_found("Document");
  return (*document)->session_id;
}

std::optional<std::int64_t> id_param(const http::Request& request, const std::string& name) {
  const std::string* text = request.param(name);
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars stops at the first character that does not fit, so the end must be checked too:
  // "12a" parses as 12 but is refused. Also refused are "0", "-3", "+5" and numbers too large for
  // 64 bits.
  if (ec != std::errc() || end != text->data() + text->size() || value <= 0) return std::nullopt;
  return value;
}

}  // namespace brisel::api
