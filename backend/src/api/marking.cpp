// POST /api/documents/{id}/anonymize-selection: a text the reviewer selected becomes an entity of the
// session, marked wherever it stands in that document. POST /api/sessions/{id}/propagate: an entity
// marked wherever its text stands free in the session's documents.
#include "api/app.hpp"
#include "api/responses.hpp"
#include "api/review.hpp"
#include "store/documents.hpp"
#include "store/marking.hpp"

namespace brisel::api {

namespace {

http::Response anonymize_selection(App& app, http::Request& request) {
  const std::string& document_id = *request.param("id");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto session = document_session(**db, document_id);
  if (auto* answer = std::get_if<http::Response>(&session)) return std::move(*answer);

  // `start` and `end` only say that the whole of `text` was selected: the text is what counts.
  auto body = json_object(request);
  if (!body) return unprocessable(body.error());
  auto text = string_member(*body, "text");
  if (!text) return unprocessable(text.error());
  auto outcome = store::anonymize_selection(**db, std::get<std::string>(session), document_id, *text,
                                            classify(app, store::trim_blank(*text)));
  return outcome_answer(outcome, "Document", [](const store::EntityRow& row) { return http::Response::json(200, mapping_json(row)); });
}

http::Response propagate(App& app, http::Request& request) {
  const std::string& session_id = *request.param("id");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  if (auto missing = session_missing(**db, session_id)) return std::move(*missing);

  auto body = json_object(request);
  if (!body) return unprocessable(body.error());
  auto text = string_member(*body, "original_text");
  if (!text) return unprocessable(text.error());
  auto pseudonym = string_member(*body, "pseudonym");
  if (!pseudonym) return unprocessable(pseudonym.error());
  if (auto type = entity_type_member(*body, "entity_type"); !type) return unprocessable(type.error());
  // Optional: the document the propagation is made from, for undo (else the edit it follows tells).
  std::optional<std::string> document_id;
  if (body->contains("document_id") && !(*body)["document_id"].is_null()) {
    auto id = string_member(*body, "document_id");
    if (!id) return unprocessable(id.error());
    auto document = store::find_document(**db, *id);
    if (!document) return internal_error(document.error());
    if (!*document || (*document)->session_id != session_id) return unprocessable("document_id: no such document in the session");
    document_id = std::move(*id);
  }
  auto outcome = store::propagate(**db, session_id, *text, *pseudonym, document_id);
  return outcome_answer(outcome, "Entity", [](std::size_t added) {
    return http::Response::json(200, {{"occurrences_added", added}});
  });
}

}  // namespace

void add_marking_routes(http::Router& router, App& app) {
  router.add("POST", "/api/documents/{id}/anonymize-selection", [&app](http::Request& r) { return anonymize_selection(app, r); });
  router.add("POST", "/api/sessions/{id}/propagate", [&app](http::Request& r) { return propagate(app, r); });
}

}  // namespace brisel::api
