// GET /api/sessions/{id}/mappings: every entity of the session, in clear or not, detected or added.
// POST: a term added by hand, anonymized in every document now and in later uploads.
#include "api/app.hpp"
#include "api/responses.hpp"
#include "api/review.hpp"
#include "store/dictionary.hpp"
#include "store/term_match.hpp"

namespace brisel::api {

namespace {

// The session is checked first, so an unknown one gets its own answer instead of an empty list.
http::Response list(App& app, http::Request& request) {
  const std::string& session_id = *request.param("id");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  if (auto missing = session_missing(**db, session_id)) return std::move(*missing);
  auto rows = store::session_entities(**db, session_id);
  if (!rows) return internal_error(rows.error());
  // Made an array explicitly: a default JSON value is null, and a session without entities must
  // answer [].
  nlohmann::json out = nlohmann::json::array();
  for (const auto& row : *rows) out.push_back(mapping_json(row));
  return http::Response::json(200, out);
}

// Session, body, term and type are checked in that order, and the store is called once all have
// passed.
http::Response add(App& app, http::Request& request) {
  const std::string& session_id = *request.param("id");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  if (auto missing = session_missing(**db, session_id)) return std::move(*missing);

  auto body = json_object(request);
  if (!body) return unprocessable(body.error());
  auto term = string_member(*body, "original_text");
  if (!term) return unprocessable(term.error());
  auto type = entity_type_member(*body, "entity_type");
  if (!type) return unprocessable(type.error());
  // A type the client sends wins; without one the term is classified. The classifier gets the term
  // with blanks trimmed, while `add_term` below gets it as it was sent.
  const std::string entity_type = *type ? **type : classify(app, store::trim_blank(*term));
  auto outcome = store::add_term(**db, session_id, *term, entity_type);
  // Success answers 201 with the entity in the same shape as an item of the list.
  return outcome_answer(outcome, "Session", [](const store::EntityRow& row) { return http::Response::json(201, mapping_json(row)); });
}

}  // namespace

void add_mapping_routes(http::Router& router, App& app) {
  router.add("GET", "/api/sessions/{id}/mappings", [&app](http::Request& r) { return list(app, r); });
  router.add("POST", "/api/sessions/{id}/mappings", [&app](http::Request& r) { return add(app, r); });
}

}  // namespace brisel::api
