// POST /api/documents/{id}/undo: takes back the last change made from the document.
#include "api/app.hpp"
#include "api/responses.hpp"
#include "api/review.hpp"
#include "store/history.hpp"

namespace brisel::api {

namespace {

// document_session gives either the session's id or a finished answer. The answer must be returned
// first, because std::get for the id would throw on it. The undo is then made with both the
// session and the document; success has no body, and outcome_answer handles the other outcomes.
http::Response undo(App& app, http::Request& request) {
  const std::string& document_id = *request.param("id");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto session = document_session(**db, document_id);
  if (auto* answer = std::get_if<http::Response>(&session)) return std::move(*answer);
  auto outcome = store::undo_last_step(**db, std::get<std::string>(session), document_id);
  return outcome_answer(outcome, "Document", [](const store::Undone&) { return http::Response::no_content(); });
}

}  // namespace

void add_undo_routes(http::Router& router, App& app) {
  router.add("POST", "/api/documents/{id}/undo", [&app](http::Request& r) { return undo(app, r); });
}

}  // namespace brisel::api
